/*
 * Checks counting, decoding and encoding of UTF-8 at the boundaries where the length or validity
 * of a sequence changes. The three tests share one rule: a byte that starts no well-formed
 * sequence stands alone as one character, so malformed text still has a definite count.
 */
#include "utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace Cinqlet {
namespace {

TEST(CountCharacters, CountsWellFormedSequencesAndStrayBytes) {
  struct Case {
    std::string text;
    std::size_t want;
  };
  // After ED the second byte may reach only 9F, so ED 9F BF counts as one character while ED A0 80
  // falls apart into three. A truncated sequence is also counted by its bytes, hence 2 for E2 82.
  const Case cases[] = {
      {"", 0},
      {"poele", 5},
      {"po\xC3\xAAle", 5},  // poêle in UTF-8, six bytes
      {"po\xEAle", 5},      // poêle in Latin-1, five bytes
      {"\xE2\x82", 2},      // a three-byte sequence cut short
      {"\xF0\x9F\x98\x80", 1},
      {"\xED\xA0\x80", 3},  // a surrogate is not well-formed
      {"\xED\xBF\xBF", 3},
      {"\xED\x9F\xBF", 1},  // the last code point before the surrogates
      {"\xE0\x80\x80", 3},  // overlong
      {"\xE0\x9F\xBF", 3},  // the highest overlong three-byte form
      {"\xE0\xA0\x80", 1},
      {"\xF0\x8F\xBF\xBF", 4},  // the highest overlong four-byte form
      {"\xF0\x90\x80\x80", 1},
      {"\xF4\x8F\xBF\xBF", 1},
      {"\xF4\x90\x80\x80", 4},  // above U+10FFFF
      {"\x80\xBF", 2},
      {"\xEF\xBB\xBF"
       "abcd",
       5},  // byte-order mark
      {"\xC3\xC3\xA9", 2},
      {std::string(1, '\0'), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(count_characters(c.text), c.want) << c.text;
}

TEST(DecodeUtf8, GivesCodePointsAndSizes) {
  struct Case {
    std::string text;
    char32_t code_point;
    std::uint8_t size;
    bool well_formed;
  };
  // A malformed start yields size 1 however many bytes follow, so a caller can resume at the very
  // next byte. The well_formed flag is needed because U+FFFD can also be encoded properly in the
  // text.
  const Case cases[] = {
      {"A", U'A', 1, true},
      {"\xC2\x80", 0x80, 2, true},
      {"\xDF\xBF", 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0x800, 3, true},
      {"\xED\x9F\xBF", 0xD7FF, 3, true},
      {"\xEE\x80\x80", 0xE000, 3, true},
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xC1\xBF", REPLACEMENT_CHARACTER, 1, false},
      {"\xC0\x80", REPLACEMENT_CHARACTER, 1, false},
      {"\xE0\x9F\xBF", REPLACEMENT_CHARACTER, 1, false},
      {"\xED\xA0\x80", REPLACEMENT_CHARACTER, 1, false},
      {"\xED\xBF\xBF", REPLACEMENT_CHARACTER, 1, false},
      {"\xF0\x8F\xBF\xBF", REPLACEMENT_CHARACTER, 1, false},
      {"\xF4\x90\x80\x80", REPLACEMENT_CHARACTER, 1, false},
      {"\xE0\xA0", REPLACEMENT_CHARACTER, 1, false},
      {"\xF0\x90\x80", REPLACEMENT_CHARACTER, 1, false},
      {"\xF0\x90\x80\x41", REPLACEMENT_CHARACTER, 1, false},
      {"\xF5\x80\x80\x80", REPLACEMENT_CHARACTER, 1, false},
      {"\xE1\x80\x41", REPLACEMENT_CHARACTER, 1, false},
      {"\xFF", REPLACEMENT_CHARACTER, 1, false},
  };
  for (const Case& c : cases) {
    // Only the character at offset 0 is decoded; the 41 in E1 80 41 matters solely as a failed
    // continuation byte.
    const Utf8Character got = decode_utf8(c.text, 0);
    EXPECT_EQ(got.code_point, c.code_point) << c.text;
    EXPECT_EQ(got.size, c.size) << c.text;
    EXPECT_EQ(got.well_formed, c.well_formed) << c.text;
  }
}

TEST(AppendUtf8, EncodesTheEdgesOfEveryLength) {
  struct Case {
    char32_t code_point;
    std::string bytes;
  };
  // Lengths change at 0x80, 0x800 and 0x10000. Between 0x3FFFF and 0x40000 the length stays four
  // but the lead byte moves from F0 to F1, since 0x40000 >> 18 is 1.
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x20000, "\xF0\xA0\x80\x80"},
      {0x3FFFF, "\xF0\xBF\xBF\xBF"},
      {0x40000, "\xF1\x80\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << "U+" << static_cast<std::uint32_t>(c.code_point);
  }
}

}  // namespace
}  // namespace Cinqlet
