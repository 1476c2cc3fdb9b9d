// A word list of arbitrary bytes, fed to the parser in pieces chosen by the fuzz data and at
// once, must give the same words both ways: the lines of exactly the word length in
// characters, transliterated, in file order. The index over those words must then find each
// of them and no other line.
//
// Input layout: the low three bits of the first byte give the second word length (1..8), the
// high five bits how many of the following bytes are piece sizes; the rest is the list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "oracles.hpp"
#include "transliterate.hpp"
#include "utf8.hpp"
#include "word_index.hpp"
#include "word_list_parser.hpp"

namespace {

using namespace CinqletFuzz;

std::vector<std::string> parse(const std::vector<std::string_view>& pieces,
                               std::uint8_t word_length) {
  Cinqlet::WordListParser parser(word_length);
  for (const std::string_view piece : pieces) parser.feed(piece);
  parser.finish();
  const Cinqlet::WordStore store = parser.take_words();
  std::vector<std::string> words;
  for (std::size_t i = 0; i < store.size(); ++i) words.emplace_back(store[i]);
  return words;
}

void check_index(std::string_view list, std::uint8_t word_length, Cinqlet::SipKey key) {
  Cinqlet::WordListParser parser(word_length);
  parser.feed(list);
  parser.finish();
  const Cinqlet::WordStore store = parser.take_words();
  const Cinqlet::WordIndex index(store, key);
  std::vector<std::string> texts = split_lines(list);
  for (std::size_t i = 0; i < store.size(); ++i) texts.emplace_back(store[i]);
  for (const std::string& text : texts) {
    bool listed = false;
    for (std::size_t i = 0; i < store.size(); ++i) listed = listed || store[i] == text;
    check(index.contains(store, text) == listed, "the index disagrees with a scan of the words");
  }
}

std::vector<std::string> expected_words(std::string_view list, std::uint8_t word_length) {
  std::vector<std::string> words;
  for (const std::string& line : split_lines(list)) {
    if (Cinqlet::count_characters(line) == word_length) {
      words.push_back(Cinqlet::transliterate(line));
    }
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto other_length = static_cast<std::uint8_t>((data[0] & 7) + 1);
  const std::size_t size_count = std::min<std::size_t>(data[0] >> 3, size - 1);
  std::vector<std::size_t> piece_sizes;
  for (std::size_t i = 0; i < size_count; ++i) piece_sizes.push_back(data[1 + i] % 48);
  const std::string_view list(reinterpret_cast<const char*>(data) + 1 + size_count,
                              size - 1 - size_count);

  for (const std::uint8_t word_length : {std::uint8_t{5}, other_length}) {
    const std::vector<std::string> from_pieces = parse(cut(list, piece_sizes), word_length);
    const std::vector<std::string> from_whole = parse({list}, word_length);
    check(from_pieces == from_whole, "the words depend on how the list is cut");
    check(from_whole == expected_words(list, word_length), "the words differ from the rule");
    for (const std::string& word : from_whole) {
      check(Cinqlet::count_characters(word) == word_length, "a word has the wrong length");
      check(is_well_formed(word), "a word is ill-formed UTF-8");
    }
    check_index(list, word_length, Cinqlet::SipKey{size, data[0]});
  }
  return 0;
}
