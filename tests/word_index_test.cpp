/*
 * Checks that lookups in a keyed index agree with the contents of the store it was built from. The
 * store is filled first, the index is built over it, and the same store is passed again with each
 * lookup.
 */
#include "word_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Cinqlet {
namespace {

WordStore store_of(const std::vector<std::string>& words) {
  WordStore store;
  for (const std::string& word : words) store.push_back(word);
  return store;
}

TEST(WordIndex, FindsExactlyTheWordsOfTheStore) {
  // Holds a repeated word, a prefix of another word and the empty string, so neither duplicates
  // nor partial matches may disturb a lookup.
  const WordStore words = store_of({"table", "belle", "table", "s\xC5\x93urs", "tabl", ""});
  struct Case {
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"table", true},
      {"belle", true},
      {"s\xC5\x93urs", true},
      {"tabl", true},
      {"", true},
      {"Table", false},
      {"tables", false},
      {"able", false},
      {"tab", false},
      {std::string("table\0", 6), false},
      {"soeurs", false},
  };
  // The key may change where words are placed, but never the answers.
  for (const SipKey key : {SipKey{0, 0}, SipKey{0x0123456789ABCDEFULL, 42}}) {
    const WordIndex index(words, key);
    for (const Case& c : cases) {
      EXPECT_EQ(index.contains(words, c.text), c.want) << testing::PrintToString(c.text);
    }
  }
}

TEST(WordIndex, AnEmptyStoreHoldsNothing) {
  const WordStore words;
  const WordIndex index(words, SipKey{1, 2});
  // The empty string is absent here, though the store above contains it.
  EXPECT_FALSE(index.contains(words, ""));
  EXPECT_FALSE(index.contains(words, "table"));
}

TEST(WordIndex, KeepsEveryWordOfALargeStoreAcrossCollisions) {
  // Enough words that many share a first slot and probe past each other.
  WordStore words;
  std::vector<std::string> absent;
  for (int i = 0; i < 20000; ++i) {
    const std::string number = std::to_string(i);
    words.push_back("w" + number);
    absent.push_back("x" + number);
  }
  const WordIndex index(words, SipKey{7, 11});
  for (std::size_t i = 0; i < words.size(); ++i) {
    // ASSERT stops at the first failure instead of reporting up to 40000.
    ASSERT_TRUE(index.contains(words, words[i])) << words[i];
    ASSERT_FALSE(index.contains(words, absent[i])) << absent[i];
  }
}

}  // namespace
}  // namespace Cinqlet
