/*
 * Converts between UTF-8 bytes and code points, keeping no state between calls. decode_utf8 judges
 * one sequence and reports the bytes it took; count_characters and decode_characters advance by
 * that size, so they agree on the number of characters. append_utf8 goes the other way: a stray
 * byte decoded and appended again comes out as the three bytes of U+FFFD.
 */
#include "utf8.hpp"

namespace Cinqlet {

Utf8Character decode_utf8(std::string_view text, std::size_t position) {
  // Size 1 even when later bytes looked right, so the walk resumes at the very next byte: E2 82 41
  // gives two strays, then "A".
  const Utf8Character stray{REPLACEMENT_CHARACTER, 1, false};
  const auto lead = static_cast<unsigned char>(text[position]);
  if (lead < 0x80) return {lead, 1, true};

  // The range of the second byte and the size depend on the lead byte; this rules out the
  // overlong forms, the surrogates and everything above U+10FFFF.
  std::uint8_t size = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    // E0 9F BF would spell U+07FF, which fits in two bytes; ED A0 80 would be the surrogate
    // U+D800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return stray;
  }
  // Must precede the reads below; `position` is inside `text`, so the subtraction cannot wrap.
  if (text.size() - position < size) return stray;
  const auto second = static_cast<unsigned char>(text[position + 1]);
  if (second < low || second > high) return stray;

  // Keeps the lead's 5, 4 or 3 payload bits for size 2, 3 or 4: C3 A9 gives 3, then 3 * 64 + 0x29
  // = U+00E9.
  char32_t code_point = lead & (0x7F >> size);
  code_point = (code_point << 6) | (second & 0x3F);
  for (std::size_t i = 2; i < size; ++i) {
    const auto next = static_cast<unsigned char>(text[position + i]);
    if (!is_continuation_byte(static_cast<char>(next))) return stray;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, size, true};
}

std::size_t count_characters(std::string_view text) {
  // Typed lines are mostly ASCII, a character per byte: that run needs no decoding.
  std::size_t position = 0;
  while (position < text.size() && static_cast<unsigned char>(text[position]) < 0x80) ++position;
  std::size_t count = position;
  for (; position < text.size(); ++count) position += decode_utf8(text, position).size;
  return count;
}

std::vector<char32_t> decode_characters(std::string_view text) {
  std::vector<char32_t> characters;
  // A character takes at least one byte, so this never reallocates.
  characters.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) {
    const Utf8Character character = decode_utf8(text, position);
    characters.push_back(character.code_point);
    position += character.size;
  }
  return characters;
}

// U+0153 becomes C5 93: 0xC0 | 5, then 0x80 | 0x13.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace Cinqlet
