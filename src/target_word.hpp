// The secret word of a game, and the scoring of a guess against it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Cinqlet {

enum class Score : std::int32_t {
  Correct = 0,    // the secret word has the character at the same position
  Misplaced = 1,  // elsewhere, at a position no other character of the guess claims
  Absent = 2,     // neither
};

// One character of a guess, as a code point, with its verdict.
using ScoredLetter = std::pair<char32_t, Score>;

// Each character of a word with the ascending character positions where it stands, the
// characters in the order of their first occurrence.
using LetterPositions = std::vector<std::pair<char32_t, std::vector<std::int32_t>>>;

class TargetWord {
 public:
  explicit TargetWord(std::string word) : word_(std::move(word)) {}

  const std::string& word() const { return word_; }

  // A new letter-position map of the word at every call.
  LetterPositions to_h() const;

  // One ScoredLetter per character of `guess`, in order. A position of the secret word beyond
  // the end of a shorter guess counts as holding another character.
  std::vector<ScoredLetter> diff(std::string_view guess) const;

  // Byte-for-byte equality with the secret word.
  bool equals(std::string_view guess) const { return guess == word_; }

 private:
  std::string word_;
};

}  // namespace Cinqlet
