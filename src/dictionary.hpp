// The game's vocabulary: the words of one length from the distribution's French word list,
// transliterated, in file order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "word_index.hpp"
#include "word_store.hpp"

namespace Cinqlet {

class Dictionary {
 public:
  static constexpr std::string_view DICTIONARY_FILE = "/usr/share/dict/french";

  // Loads the list at once. Ends the process with status 1 when the file is missing; throws
  // the opening and reading failures.
  explicit Dictionary(std::uint8_t word_length);
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  Dictionary(Dictionary&&) = default;
  Dictionary& operator=(Dictionary&&) = default;

  // The words of `path` that have `word_length` characters, transliterated, in file order.
  static WordStore read_words(std::string_view path, std::uint8_t word_length);

  std::uint8_t word_length() const { return word_length_; }
  const WordStore& words() const { return words_; }

  // One entry drawn at random; throws "Empty enumerable" when there is none.
  std::string_view choose_word() const;
  // Whether some entry equals `text` byte for byte.
  bool includes(std::string_view text) const;

 private:
  void load_data();

  std::uint8_t word_length_;
  WordStore words_;
  // Built at the first lookup rather than at start-up, which would otherwise wait for it.
  mutable std::optional<WordIndex> index_;
};

}  // namespace Cinqlet
