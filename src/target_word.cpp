/*
 * Scores a guess by using up the positions of the secret word: `diff` takes a fresh map from
 * `to_h`, walks the guess from left to right and strikes one position for each letter it marks
 * Correct or Misplaced. Repeated letters in a guess therefore never earn more marks than the word
 * has copies.
 */
#include "target_word.hpp"

#include <algorithm>
#include <iterator>

#include "utf8.hpp"

namespace Cinqlet {
namespace {

LetterPositions::iterator find_letter(LetterPositions& map, char32_t letter) {
  return std::find_if(map.begin(), map.end(),
                      [letter](const auto& entry) { return entry.first == letter; });
}

}  // namespace

LetterPositions TargetWord::to_h() const {
  LetterPositions map;
  std::int32_t position = 0;
  for (const char32_t letter : decode_characters(word_)) {
    auto entry = find_letter(map, letter);
    // Insertion may invalidate iterators, so `entry` takes the returned one.
    if (entry == map.end()) entry = map.insert(map.end(), {letter, {}});
    entry->second.push_back(position++);
  }
  return map;
}

std::vector<ScoredLetter> TargetWord::diff(std::string_view guess) const {
  LetterPositions remaining = to_h();
  const std::vector<char32_t> letters = decode_characters(guess);
  const auto guess_has = [&letters](std::int32_t position, char32_t letter) {
    const auto index = static_cast<std::size_t>(position);
    return index < letters.size() && letters[index] == letter;
  };

  std::vector<ScoredLetter> scored;
  scored.reserve(letters.size());
  for (std::size_t index = 0; index < letters.size(); ++index) {
    const char32_t letter = letters[index];
    const auto i = static_cast<std::int32_t>(index);
    const auto entry = find_letter(remaining, letter);
    if (entry == remaining.end()) {
      scored.emplace_back(letter, Score::Absent);
      continue;
    }
    // Every position in the list holds `letter` in the secret word, so a position is matched
    // exactly when the guess has `letter` there too.
    std::vector<std::int32_t> unmatched;
    std::vector<std::int32_t> matched;
    for (const std::int32_t p : entry->second)
      (guess_has(p, letter) ? matched : unmatched).push_back(p);

    if (const auto own = std::find(matched.begin(), matched.end(), i); own != matched.end()) {
      scored.emplace_back(letter, Score::Correct);
      matched.erase(own);
    } else if (!unmatched.empty()) {
      scored.emplace_back(letter, Score::Misplaced);
      unmatched.erase(unmatched.begin());
    } else {
      // The positions left are exact matches further on in the guess and stay reserved for them:
      // with the secret "cab" and the guess "bbb", the first two letters are Absent and the third
      // is Correct.
      scored.emplace_back(letter, Score::Absent);
      continue;
    }
    // This can break the ascending order of the list, but no verdict depends on it, since each
    // later letter splits the list anew.
    unmatched.insert(unmatched.end(), matched.begin(), matched.end());
    if (unmatched.empty()) {
      remaining.erase(entry);
    } else {
      entry->second = std::move(unmatched);
    }
  }
  return scored;
}

}  // namespace Cinqlet
