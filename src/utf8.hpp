// The one UTF-8 reader of the system. A well-formed sequence (no overlong form, no surrogate,
// nothing above U+10FFFF) is one character; a byte that begins none is one character by itself.
// Counting, scoring and transliteration all walk text with it, so they always agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Cinqlet {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct Utf8Character {
  char32_t code_point;  // REPLACEMENT_CHARACTER for a byte that begins no well-formed sequence
  std::uint8_t size;    // bytes taken from the text: 1 to 4
  bool well_formed;
};

// A byte of the form 10xxxxxx, which never begins a well-formed sequence.
inline bool is_continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Decodes the character that begins at `position`, which must be inside `text`.
Utf8Character decode_utf8(std::string_view text, std::size_t position);

std::size_t count_characters(std::string_view text);

// The characters of `text` in order, each stray byte as REPLACEMENT_CHARACTER.
std::vector<char32_t> decode_characters(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace Cinqlet
