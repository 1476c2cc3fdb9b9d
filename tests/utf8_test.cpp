/*
 * Pins down how UTF-8 text is counted, decoded and encoded, with most weight on malformed input.
 * Counting and decoding follow one rule: a well-formed sequence is one character, and a byte that
 * starts none stands alone as a character of size 1. The encoder is checked by a round trip
 * through decode_utf8, so a decoding error can fail that test too.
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
  const Case cases[] = {
      {"", 0},
      {"poele", 5},
      {"po\xC3\xAAle", 5},  // poêle in UTF-8, six bytes
      {"po\xEAle", 5},      // poêle in Latin-1, five bytes
      {"\xE2\x82", 2},      // a three-byte sequence cut short
      {"\xF0\x9F\x98\x80", 1},
      {"\xED\xA0\x80", 3},  // a surrogate is not well-formed
      {"\xE0\x80\x80", 3},  // overlong
      {"\xF4\x90\x80\x80", 4},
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
  // The well-formed rows after A sit on range limits: DF BF is (0x1F << 6) | 0x3F = 0x7FF, the
  // last two-byte value, and ED 9F BF is the last before the surrogates. A malformed row has size
  // 1 even when valid continuation bytes follow, as in E1 80 41.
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
      {"\xF5\x80\x80\x80", REPLACEMENT_CHARACTER, 1, false},
      {"\xE1\x80\x41", REPLACEMENT_CHARACTER, 1, false},
      {"\xFF", REPLACEMENT_CHARACTER, 1, false},
  };
  for (const Case& c : cases) {
    const Utf8Character got = decode_utf8(c.text, 0);
    EXPECT_EQ(got.code_point, c.code_point) << c.text;
    EXPECT_EQ(got.size, c.size) << c.text;
    EXPECT_EQ(got.well_formed, c.well_formed) << c.text;
  }
}

TEST(AppendUtf8, EncodesEveryLength) {
  // One sample for each encoded length, from one to four bytes.
  for (const std::string text : {"A", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    std::string out;
    append_utf8(out, decode_utf8(text, 0).code_point);
    EXPECT_EQ(out, text);
  }
}

}  // namespace
}  // namespace Cinqlet
