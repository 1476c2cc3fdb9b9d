// The bytes the game writes, composed for the expectations of the end-to-end tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cinqlet_test {

inline const std::string HEADER = "   .....\n";
inline const std::string ERASE = "\x1b[A\x1b[2K";
inline const std::string WIN = "\x1b[32m-- GAGN\xC3\x89 ! --\x1b[0m\n";
inline const std::string LOSS = "\x1b[31m-- PERDU ! --\x1b[0m\n";
inline const std::string BARE_WIN = "-- GAGN\xC3\x89 ! --\n";
inline const std::string BARE_LOSS = "-- PERDU ! --\n";
inline const std::string MISSING_LIST =
    "ERROR: dictionary file missing! (/usr/share/dict/french)\n"
    "       Please install then wfrench package on your system\n";

inline std::string prompt(int attempt) {
  return std::to_string(attempt) + ". ";
}

// The characters of a well-formed UTF-8 text, each as its bytes.
inline std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  for (const char byte : text) {
    if (out.empty() || (static_cast<unsigned char>(byte) & 0xC0) != 0x80) out.emplace_back();
    out.back() += byte;
  }
  return out;
}

// The background code of each score: C (correct), M (misplaced), A (absent).
inline char background_digit(char score) {
  return score == 'C' ? '2' : score == 'M' ? '3' : '0';
}

// The row of a scored guess; `scores` holds C, M or A for each character of `word`.
inline std::string row(int attempt, std::string_view word, std::string_view scores,
                       bool color = true) {
  std::string out = prompt(attempt);
  const std::vector<std::string> letters = characters(word);
  if (letters.size() != scores.size()) return "<bad expectation for " + std::string(word) + ">";
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (color) {
      out += std::string("\x1b[97;4") + background_digit(scores[i]) + "m" + letters[i] + "\x1b[0m";
    } else {
      out += letters[i];
    }
  }
  return out + "\n";
}

// Reads the coloured row of `word` on turn `attempt` at the start of `text` and skips it.
// Returns its scores as C, M and A, or "" when `text` does not start with such a row; for games
// whose secret word the test cannot know.
inline std::string take_row(std::string_view& text, int attempt, std::string_view word) {
  std::string_view rest = text;
  const std::string start = prompt(attempt);
  if (!rest.starts_with(start)) return "";
  rest.remove_prefix(start.size());
  std::string scores;
  for (const std::string& letter : characters(word)) {
    constexpr std::string_view head = "\x1b[97;4";
    if (!rest.starts_with(head) || rest.size() <= head.size()) return "";
    const char digit = rest[head.size()];
    const char score = digit == '2' ? 'C' : digit == '3' ? 'M' : digit == '0' ? 'A' : '?';
    if (score == '?') return "";
    rest.remove_prefix(head.size() + 1);
    const std::string tail = "m" + letter + "\x1b[0m";
    if (!rest.starts_with(tail)) return "";
    rest.remove_prefix(tail.size());
    scores += score;
  }
  if (!rest.starts_with("\n")) return "";
  text = rest.substr(1);
  return scores;
}

}  // namespace cinqlet_test
