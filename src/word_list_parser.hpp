// Turns the bytes of a word-list file, fed in chunks of any size, into the words of one length:
// lines of exactly that many characters, in file order, transliterated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "word_store.hpp"

namespace Cinqlet {

class WordListParser {
 public:
  explicit WordListParser(std::uint8_t word_length);

  void feed(std::string_view chunk);
  // Ends the input: bytes after the last line feed form a last line, taken whole.
  void finish();

  const WordStore& words() const { return words_; }
  WordStore take_words() { return std::move(words_); }

 private:
  std::size_t max_stored() const;
  void append_partial(std::string_view bytes);
  static std::string_view strip_carriage_return(std::string_view line);
  // A whole line of the chunk, with the number of its bytes that are no continuation byte, that
  // is not too long to be a word whatever its end.
  void end_line(std::string_view line, std::size_t leads);
  void consider(std::string_view line);

  std::uint8_t word_length_;
  // The beginning of a line that the chunk ended in the middle of, kept only as far as a line
  // of the right length could reach.
  std::string partial_;
  std::size_t partial_size_ = 0;
  WordStore words_;
  std::string transliterated_;  // reused for every line that needs transliterating
};

}  // namespace Cinqlet
