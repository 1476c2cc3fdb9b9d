#include "game.hpp"

#include "colored_text.hpp"
#include "line_reader.hpp"
#include "process.hpp"
#include "utf8.hpp"

namespace Cinqlet {
namespace {

constexpr std::string_view HEADER_ROW = "   .....\n";
constexpr std::string_view WINNING_TEXT = "-- GAGNÉ ! --";
constexpr std::string_view LOSING_TEXT = "-- PERDU ! --";
// A UTF-8 character takes at most four bytes, so five characters fit in 20.
constexpr std::size_t MAX_CHARACTER_SIZE = 4;

std::string turn_prefix(std::int32_t attempt) {
  return std::to_string(attempt) + ". ";
}

TerminalColor background_for(Score score) {
  if (score == Score::Absent) return TerminalColor::black;
  if (score == Score::Misplaced) return TerminalColor::yellow;
  return TerminalColor::green;
}

void write_closing_line(std::string_view text, TerminalColor color) {
  ColoredText(std::string(text), color).write_to(std_out());
  std_out().write("\n");
}

}  // namespace

Game::Game()
    : word_length_(5), dictionary_(word_length_), target_(std::string(dictionary_.choose_word())) {}

void Game::run() {
  std_out().write(HEADER_ROW);
  for (std::int32_t attempt = 1;; ++attempt) {
    const std::string guess = input_word(attempt);
    // The Enter that ended the guess left the cursor one line lower, so the sequence goes back up
    // to the typed line.
    std_out().write(ERASE_LINE);
    display(target_.diff(guess), attempt);
    if (target_.equals(guess)) {
      write_closing_line(WINNING_TEXT, TerminalColor::green);
      return;
    }
    // Tested after the win, so a correct guess on turn 5 still wins.
    if (attempt >= MAX_ATTEMPTS) {
      write_closing_line(LOSING_TEXT, TerminalColor::red);
      return;
    }
  }
}

std::string Game::input_word(std::int32_t attempt) {
  // No line longer than this can have word_length characters, so nothing more of it is kept.
  const std::size_t max_kept = MAX_CHARACTER_SIZE * word_length_;
  const std::string prompt = turn_prefix(attempt);
  std::string storage;  // for a line that does not come whole from one read
  for (;;) {
    std_out().write(prompt);
    const std::optional<Line> line = read_line(std_in(), max_kept, storage);
    if (!line) {
      // No word can come any more: end the prompt's line and abandon the game.
      std_out().write("\n");
      exit_process(1);
    }
    if (!line->truncated && count_characters(line->bytes) == word_length_ &&
        dictionary_.includes(line->bytes)) {
      return std::string(line->bytes);
    }
    // Two writes, not one: on a buffered stream the erasure may still fit where the erasure
    // and the prompt together would not, and that decides what leaves before the next read.
    std_out().write(ERASE_LINE);
  }
}

void Game::display(std::span<const ScoredLetter> scored, std::int32_t attempt) {
  std_out().write(turn_prefix(attempt));
  for (const auto& [letter, score] : scored) {
    std::string text;
    append_utf8(text, letter);
    // Each character gets its own start sequence and reset, so one verdict's background does not
    // run into the next.
    ColoredText(std::move(text), TerminalColor::white, background_for(score)).write_to(std_out());
  }
  std_out().write("\n");
}

}  // namespace Cinqlet
