/*
 * Checks TargetWord through tables of expected results: how diff() scores a guess against the
 * secret, how to_h() groups the positions of its letters, and how equals() compares. Positions
 * count characters, not UTF-8 bytes, while equality is decided on bytes. The repeated calls on one
 * const object check that neither scoring nor a caller's edits to a result change the word.
 */
#include "target_word.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Cinqlet {
namespace {

constexpr Score C = Score::Correct;
constexpr Score M = Score::Misplaced;
constexpr Score A = Score::Absent;

std::vector<Score> scores_of(const std::vector<ScoredLetter>& scored) {
  std::vector<Score> scores;
  for (const auto& letter : scored) scores.push_back(letter.second);
  return scores;
}

TEST(TargetWordDiff, ScoresEveryRowOfTheTable) {
  struct Case {
    std::string secret;
    std::string guess;
    std::vector<Score> want;
  };
  // Exact matches claim their letters first, then each other guess letter may take one unclaimed
  // secret letter. For "table" against "ebene", the last e is correct and uses up the only e, so
  // the two earlier ones are absent, while b is misplaced. For "rosee" against "poele", the e at 2
  // is misplaced because the secret's e at 3 is still free. In "tablee" the sixth letter has no
  // counterpart and no e remains, so it is absent.
  const Case cases[] = {
      {"poele", "poele", {C, C, C, C, C}}, {"chien", "niche", {M, M, M, M, M}},
      {"armes", "rames", {M, M, C, C, C}}, {"rosee", "poele", {A, C, M, A, C}},
      {"table", "belle", {M, A, A, C, C}}, {"table", "ebene", {A, M, A, A, C}},
      {"poire", "elles", {M, A, A, A, A}}, {"vaste", "tasse", {M, C, C, A, C}},
      {"belle", "elles", {M, M, C, M, A}}, {"aller", "salle", {A, M, C, M, M}},
      {"lisse", "essai", {M, M, C, A, M}}, {"cœurs", "sœurs", {A, C, C, C, C}},
      {"œuvre", "mœurs", {A, M, M, C, A}}, {"cœurs", "recus", {M, A, M, M, C}},
      {"Paris", "paris", {A, C, C, C, C}}, {"table", "tablee", {C, C, C, C, C, A}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scores_of(TargetWord(c.secret).diff(c.guess)), c.want)
        << c.secret << " against " << c.guess;
  }
}

TEST(TargetWordDiff, KeepsTheGuessCharactersInOrder) {
  const auto scored = TargetWord("cœurs").diff("mœurs");
  // The letters come from the guess, hence m and not the secret's c, and the two-byte œ comes back
  // as one element.
  const std::vector<char32_t> letters = {U'm', U'œ', U'u', U'r', U's'};
  ASSERT_EQ(scored.size(), letters.size());
  for (std::size_t i = 0; i < letters.size(); ++i) EXPECT_EQ(scored[i].first, letters[i]) << i;
}

TEST(TargetWordDiff, ScoringTwiceGivesTheSameResult) {
  const TargetWord target("belle");
  // Letters claimed during one scoring must not stay claimed, or the second call would find fewer
  // matches.
  EXPECT_EQ(target.diff("elles"), target.diff("elles"));
}

TEST(TargetWordDiff, ShorterGuessNeverReadsPastItsEnd) {
  // The secret's l at 3 and e at 4 lie beyond the guess: they count as unmatched, so the
  // guess's l and e take them as misplaced.
  EXPECT_EQ(scores_of(TargetWord("table").diff("le")), (std::vector<Score>{M, M}));
  EXPECT_EQ(scores_of(TargetWord("table").diff("")), std::vector<Score>{});
  // The guess's e stands at position 1, where the secret also has e, so it is correct despite the
  // shorter length.
  EXPECT_EQ(scores_of(TargetWord("eeeee").diff("xe")), (std::vector<Score>{A, C}));
}

TEST(TargetWordToH, ListsPositionsInCharactersByFirstOccurrence) {
  struct Case {
    std::string word;
    LetterPositions want;
  };
  // The result is a sequence of letter and positions, so the comparison checks the order too: in
  // "belle", e comes before l because it is seen first. E and e are separate letters.
  const Case cases[] = {
      {"belle", {{U'b', {0}}, {U'e', {1, 4}}, {U'l', {2, 3}}}},
      {"sœurs", {{U's', {0, 4}}, {U'œ', {1}}, {U'u', {2}}, {U'r', {3}}}},
      {"table", {{U't', {0}}, {U'a', {1}}, {U'b', {2}}, {U'l', {3}}, {U'e', {4}}}},
      {"eeeee", {{U'e', {0, 1, 2, 3, 4}}}},
      {"Eteee", {{U'E', {0}}, {U't', {1}}, {U'e', {2, 3, 4}}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(TargetWord(c.word).to_h(), c.want) << c.word;
}

TEST(TargetWordToH, EveryCallBuildsANewMap) {
  const TargetWord target("belle");
  LetterPositions first = target.to_h();
  // Index 1 is the second entry, the letter e, not a key.
  first[1].second.clear();
  EXPECT_EQ(target.to_h()[1].second, (std::vector<std::int32_t>{1, 4}));
  EXPECT_EQ(target.word(), "belle");
}

TEST(TargetWordEquals, ComparesBytesOnly) {
  const TargetWord target("table");
  EXPECT_TRUE(target.equals("table"));
  EXPECT_FALSE(target.equals("Table"));
  EXPECT_FALSE(target.equals("tables"));
  EXPECT_FALSE(target.equals("tabl"));
  // No Unicode normalization takes place: two bytes are compared with three, though both display
  // as the same letter.
  EXPECT_FALSE(TargetWord("\xC3\xA9").equals("e\xCC\x81"));  // precomposed é, e + combining acute
  EXPECT_TRUE(TargetWord("").equals(""));
  EXPECT_FALSE(TargetWord("").equals("a"));
}

// Pins the numbers behind the names, so that reordering the enumerators fails here.
TEST(ScoreValues, AreFixed) {
  EXPECT_EQ(static_cast<std::int32_t>(Score::Correct), 0);
  EXPECT_EQ(static_cast<std::int32_t>(Score::Misplaced), 1);
  EXPECT_EQ(static_cast<std::int32_t>(Score::Absent), 2);
}

}  // namespace
}  // namespace Cinqlet
