/*
 * Rewrites UTF-8 text in one pass, using a table built at compile time to turn accented letters
 * into single ASCII characters. ASCII bytes skip decoding; other characters are mapped, copied
 * unchanged, or replaced when malformed.
 */
#include "transliterate.hpp"

#include <array>

#include "utf8.hpp"

namespace Cinqlet {
namespace {

// Every letter of TR_DIACRITICS lies in U+00C0..U+021B and takes two bytes, so the map is an
// array over that range, built at compile time.
constexpr char32_t FIRST_MAPPED = 0xC0;
constexpr char32_t LAST_MAPPED = 0x21B;
using Table = std::array<char, LAST_MAPPED - FIRST_MAPPED + 1>;

constexpr Table build_table() {
  // Zero-filled, so '\0' marks a code point without a mapping.
  Table table{};
  for (std::size_t i = 0; i < TR_ASCII.size(); ++i) {
    const auto lead = static_cast<unsigned char>(TR_DIACRITICS[2 * i]);
    const auto trail = static_cast<unsigned char>(TR_DIACRITICS[2 * i + 1]);
    // Joins the payload bits of a two-byte sequence: C3 A9 gives 3 << 6 | 0x29 = 0xE9, stored at
    // index 0x29.
    const char32_t code_point = (char32_t{lead} & 0x1F) << 6 | (char32_t{trail} & 0x3F);
    table[code_point - FIRST_MAPPED] = TR_ASCII[i];
  }
  return table;
}

static_assert(TR_DIACRITICS.size() == 2 * TR_ASCII.size());
// Being constexpr, a letter outside the mapped range stops the build instead of writing past the
// table.
constexpr Table TABLE = build_table();

}  // namespace

std::string transliterate(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  transliterate_to(text, out);
  return out;
}

// Appends to `out` without clearing it, and returns the characters read, not bytes; a malformed
// sequence counts as one.
std::size_t transliterate_to(std::string_view text, std::string& out) {
  std::size_t characters = 0;
  for (std::size_t position = 0; position < text.size(); ++characters) {
    if (static_cast<unsigned char>(text[position]) < 0x80) {
      out += text[position++];
      continue;
    }
    const Utf8Character character = decode_utf8(text, position);
    if (!character.well_formed) {
      append_utf8(out, REPLACEMENT_CHARACTER);
    } else if (character.code_point >= FIRST_MAPPED && character.code_point <= LAST_MAPPED &&
               TABLE[character.code_point - FIRST_MAPPED] != '\0') {
      out += TABLE[character.code_point - FIRST_MAPPED];
    } else {
      out.append(text.substr(position, character.size));
    }
    position += character.size;
  }
  return characters;
}

}  // namespace Cinqlet
