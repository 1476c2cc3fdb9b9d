/*
 * Checks the transliteration tables and the two functions that use them. The table tests establish
 * that the n-th character of one table pairs with the n-th byte of the other, and the last test
 * runs whole byte strings, malformed ones included, through both functions.
 */
#include "transliterate.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "utf8.hpp"

namespace Cinqlet {
namespace {

TEST(TranslitTables, HaveTheirSizes) {
  EXPECT_EQ(TR_DIACRITICS.size(), 370u);
  EXPECT_EQ(TR_ASCII.size(), 185u);
  EXPECT_EQ(count_characters(TR_DIACRITICS), 185u);
  EXPECT_EQ(count_characters(TR_ASCII), 185u);
  // A repeated letter would shrink the set below 185 and leave one letter with two images.
  const auto letters = decode_characters(TR_DIACRITICS);
  EXPECT_EQ(std::set<char32_t>(letters.begin(), letters.end()).size(), 185u);
}

TEST(TranslitTables, MapEveryLetterToItsImage) {
  const auto letters = decode_characters(TR_DIACRITICS);
  // One index serves both tables because TR_ASCII has as many bytes as characters.
  for (std::size_t i = 0; i < letters.size(); ++i) {
    std::string letter;
    append_utf8(letter, letters[i]);
    EXPECT_EQ(transliterate(letter), std::string(1, TR_ASCII[i])) << "position " << i;
  }
}

TEST(Transliterate, ReplacesByteStringsAsExpected) {
  struct Case {
    std::string input;
    std::string want;
  };
  // Malformed input is replaced byte by byte: E2 82 41 gives two U+FFFD and then A, because 41 is
  // not swallowed. Split literals stop a hex escape from absorbing the letter after it.
  const Case cases[] = {
      {"", ""},
      {"table", "table"},
      {"Élève", "Eleve"},
      {"déjà", "deja"},
      {"Łódź", "Lodz"},
      {"ÇA", "CA"},
      {"l'âne", "l'ane"},
      {"œuvre", "œuvre"},
      {"straße", "straße"},
      {"ĳzer", "ĳzer"},
      {"Ærøskøbing", "Æroskobing"},
      {"ŉ", "n"},
      {"Șț", "St"},
      {"e\xCC\x81", "e\xCC\x81"},                        // combining accent kept
      {"\x63\x61\x66\xE9", "\x63\x61\x66\xEF\xBF\xBD"},  // Latin-1 é
      {"\xC3\xC3\xA9",
       "\xEF\xBF\xBD"
       "e"},  // stray lead byte, then é
      {"\xE2\x82\x41",
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "A"},                                                     // broken three-byte sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong /
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four-byte character
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"p\xEAle", "p\xEF\xBF\xBDle"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transliterate(c.input), c.want) << c.input;
    // The one-pass form appends the same bytes and counts the characters as they are counted
    // everywhere else.
    std::string appended = "x";
    EXPECT_EQ(transliterate_to(c.input, appended), count_characters(c.input)) << c.input;
    // The initial x would vanish if the output were overwritten.
    EXPECT_EQ(appended, "x" + c.want) << c.input;
  }
}

}  // namespace
}  // namespace Cinqlet
