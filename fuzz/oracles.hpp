// Independent models of the rules the game's code implements, for the fuzz targets to compare
// against. They are written from the rules alone and deliberately shaped unlike the game's
// code, so that a shared mistake is unlikely.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace CinqletFuzz {

// Stops the run with a message; libFuzzer then keeps the input as a crash.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

struct StrictCharacter {
  char32_t code_point;  // meaningless when !well_formed
  std::size_t size;     // 1 for a byte that begins no well-formed sequence
  bool well_formed;
};

// Reads the sequence announced by the lead byte's high bits, then rejects it if it is
// overlong (a shorter sequence could hold its value), a surrogate, or above U+10FFFF.
inline StrictCharacter strict_decode(std::string_view text, std::size_t position) {
  const StrictCharacter stray{0, 1, false};
  const auto lead = static_cast<unsigned char>(text[position]);
  std::size_t size;
  char32_t value;
  if (lead < 0x80) return {lead, 1, true};
  if ((lead & 0xE0) == 0xC0) {
    size = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4;
    value = lead & 0x07;
  } else {
    return stray;  // a continuation byte, or 0xF8..0xFF
  }
  if (position + size > text.size()) return stray;
  for (std::size_t i = 1; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(text[position + i]);
    if ((byte & 0xC0) != 0x80) return stray;
    value = value << 6 | (byte & 0x3F);
  }
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[size]) return stray;
  if (value >= 0xD800 && value <= 0xDFFF) return stray;
  if (value > 0x10FFFF) return stray;
  return {value, size, true};
}

inline std::vector<StrictCharacter> strict_characters(std::string_view text) {
  std::vector<StrictCharacter> characters;
  for (std::size_t position = 0; position < text.size();) {
    characters.push_back(strict_decode(text, position));
    position += characters.back().size;
  }
  return characters;
}

inline bool is_well_formed(std::string_view text) {
  for (const StrictCharacter& character : strict_characters(text)) {
    if (!character.well_formed) return false;
  }
  return true;
}

// Lines as the rule defines them: each line feed ends one, and goes together with at most one
// carriage return right before it; what follows the last line feed is a last line, kept whole
// (a carriage return at its end included); nothing at all follows a final line feed.
inline std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (const char byte : text) {
    if (byte != '\n') {
      current += byte;
      continue;
    }
    if (!current.empty() && current.back() == '\r') current.pop_back();
    lines.push_back(current);
    current.clear();
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

// Cuts `text` into consecutive pieces whose sizes are taken in turn from `sizes`, cycling, and
// the last piece holding what is left. A zero size yields an empty piece; if every size is
// zero, pieces of one byte are used instead so that the text is still covered.
inline std::vector<std::string_view> cut(std::string_view text, std::vector<std::size_t> sizes) {
  bool any_nonzero = false;
  for (const std::size_t size : sizes) any_nonzero = any_nonzero || size > 0;
  if (!any_nonzero) sizes = {1};
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; !text.empty(); ++i) {
    const std::size_t size = std::min(sizes[i % sizes.size()], text.size());
    pieces.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return pieces;
}

}  // namespace CinqletFuzz
