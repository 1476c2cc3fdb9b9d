// Scores an arbitrary guess against an arbitrary secret word and compares each verdict with
// the rule: Correct where the characters agree, then, character by character, as many
// Misplaced as the secret has unmatched occurrences of it, given to the leftmost unmatched
// occurrences in the guess.
//
// Input layout: the first byte gives the secret's size in bytes, which follow; the rest is the
// guess. The longer of the two in characters is taken as the guess.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oracles.hpp"
#include "target_word.hpp"
#include "utf8.hpp"

namespace {

using namespace CinqletFuzz;
using Cinqlet::Score;

std::vector<Score> expected_scores(const std::vector<char32_t>& secret,
                                   const std::vector<char32_t>& guess) {
  std::vector<Score> scores(guess.size(), Score::Absent);
  const auto agree = [&](std::size_t i) { return i < secret.size() && secret[i] == guess[i]; };
  for (std::size_t i = 0; i < guess.size(); ++i) {
    if (agree(i)) scores[i] = Score::Correct;
  }
  // For each character: positions where the secret has it and the guess does not, and those
  // where the guess has it and the secret does not.
  std::map<char32_t, std::size_t> in_secret_only;
  std::map<char32_t, std::vector<std::size_t>> in_guess_only;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    if (!agree(i)) ++in_secret_only[secret[i]];
  }
  for (std::size_t i = 0; i < guess.size(); ++i) {
    if (!agree(i)) in_guess_only[guess[i]].push_back(i);
  }
  for (const auto& [character, positions] : in_guess_only) {
    const auto found = in_secret_only.find(character);
    const std::size_t spare = found == in_secret_only.end() ? 0 : found->second;
    for (std::size_t k = 0; k < std::min(spare, positions.size()); ++k) {
      scores[positions[k]] = Score::Misplaced;
    }
  }
  return scores;
}

Cinqlet::LetterPositions expected_positions(const std::vector<char32_t>& word) {
  Cinqlet::LetterPositions map;
  for (std::size_t i = 0; i < word.size(); ++i) {
    auto entry =
        std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == word[i]; });
    if (entry == map.end()) entry = map.insert(map.end(), {word[i], {}});
    entry->second.push_back(static_cast<std::int32_t>(i));
  }
  return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t secret_size = std::min<std::size_t>(data[0], rest.size());
  std::string secret(rest.substr(0, secret_size));
  std::string guess(rest.substr(secret_size));
  if (Cinqlet::count_characters(guess) < Cinqlet::count_characters(secret))
    std::swap(secret, guess);

  const Cinqlet::TargetWord target(secret);
  const std::vector<char32_t> secret_characters = Cinqlet::decode_characters(secret);
  const std::vector<char32_t> guess_characters = Cinqlet::decode_characters(guess);

  check(target.to_h() == expected_positions(secret_characters), "to_h differs");
  check(target.to_h() == target.to_h(), "to_h changes between calls");

  const std::vector<Cinqlet::ScoredLetter> scored = target.diff(guess);
  check(scored.size() == guess_characters.size(), "not one verdict per character of the guess");
  const std::vector<Score> want = expected_scores(secret_characters, guess_characters);
  for (std::size_t i = 0; i < scored.size(); ++i) {
    check(scored[i].first == guess_characters[i], "the verdicts do not spell the guess");
    check(scored[i].second == want[i], "a verdict differs from the scoring rule");
  }

  check(target.equals(guess) == (guess == secret), "equals is not byte equality");
  check(target.equals(secret), "the secret does not equal itself");
  for (const auto& [character, score] : target.diff(secret)) {
    check(score == Score::Correct, "the secret scored against itself is not all Correct");
  }
  if (is_well_formed(guess) && guess.size() == secret.size() && target.equals(guess)) {
    for (const auto& [character, score] : scored) {
      check(score == Score::Correct, "an equal guess is not all Correct");
    }
  }
  return 0;
}
