// One game: the word list, the secret word, and the turns from the header row to the closing
// line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dictionary.hpp"
#include "target_word.hpp"

namespace Cinqlet {

class Game {
 public:
  static constexpr std::int32_t MAX_ATTEMPTS = 5;
  // Cursor up one line, then erase that whole line.
  static constexpr std::string_view ERASE_LINE = "\x1b[A\x1b[2K";

  // Loads the word list and draws the secret word; writes nothing to standard output.
  Game();

  // Plays the game on standard input and output.
  void run();
  // Prompts for turn `attempt` until a line is a word of the list, and returns it as typed.
  // Ends the process when standard input has ended.
  std::string input_word(std::int32_t attempt);
  // Writes the row of a scored guess.
  void display(std::span<const ScoredLetter> scored, std::int32_t attempt);

  std::uint8_t word_length() const { return word_length_; }
  const Dictionary& dictionary() const { return dictionary_; }
  const TargetWord& target() const { return target_; }

 private:
  std::uint8_t word_length_;
  Dictionary dictionary_;
  TargetWord target_;
};

}  // namespace Cinqlet
