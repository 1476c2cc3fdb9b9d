// The game's vocabulary: the words of one length from the distribution's French word list,
// transliterated, in file order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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
  static std::vector<std::string> read_words(std::string_view path, std::uint8_t word_length);

  std::uint8_t word_length() const { return word_length_; }
  const std::vector<std::string>& words() const { return words_; }

  // One entry drawn at random; throws "Empty enumerable" when there is none.
  const std::string& choose_word() const;
  // Whether some entry equals `text` byte for byte.
  bool includes(std::string_view text) const;

 private:
  void load_data();

  std::uint8_t word_length_;
  std::vector<std::string> words_;
  // FNV-1a: words are a few bytes long, where it is several times cheaper than std::hash. Not
  // noexcept, so that the set keeps each entry's hash and compares those before the bytes.
  struct WordHash {
    std::size_t operator()(std::string_view word) const;
  };

  // Views of the entries of `words_`, so that a typed line is looked up in constant time.
  std::unordered_set<std::string_view, WordHash> index_;
};

}  // namespace Cinqlet
