// The game on a real terminal: the bytes a pseudo-terminal carries while a player types, and the
// screen a terminal emulator (tmux) ends up showing, where the erase sequences and the echo of
// the typed lines have to work together.
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_output.hpp"
#include "harness.hpp"

namespace cinqlet_test {
namespace {

// Secret "table" in all but about one draw in a thousand, beside three words to guess.
std::string game_list() {
  std::string list;
  for (int i = 0; i < 3000; ++i) list += "table\n";
  return list + "belle\ncable\nbotte\n";
}

// The row of an ASCII guess as the terminal passes it on (its line feed becomes CR LF); `scores`
// holds C (correct), M (misplaced) or A (absent) per letter.
std::string terminal_row(int attempt, std::string_view word, std::string_view scores) {
  std::string out = std::to_string(attempt) + ". ";
  for (size_t i = 0; i < word.size(); ++i) {
    const char* background = scores[i] == 'C' ? "42" : scores[i] == 'M' ? "43" : "40";
    out += std::string("\x1b[97;") + background + "m" + word[i] + "\x1b[0m";
  }
  return out + "\r\n";
}

// Plays one session and returns what each step brought, so that a run on the rare other secret
// can be told from a fault by playing again.
std::vector<std::string> pty_game(const std::vector<std::pair<std::string, std::string>>& steps) {
  PtyOptions options;
  options.dict_french = game_list();
  PtySession session(CINQLET_BINARY, options);
  std::vector<std::string> seen;
  // Nothing is typed yet: the prompt must already be on the terminal.
  seen.push_back(session.read_until("1. "));
  for (const auto& [typed, until] : steps) {
    session.write(typed);
    seen.push_back(session.read_until(until));
  }
  const std::optional<ExitStatus> status = session.wait();
  seen.push_back(status ? describe(*status) : "still running");
  seen.push_back(session.read_to_end());
  return seen;
}

TEST(TerminalE2E, PromptComesBeforeTypingAndEachRowReplacesItsTypedLine) {
  const std::string win = "\x1b[32m-- GAGN\xC3\x89 ! --\x1b[0m\r\n";
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"belle\n", "2. "}, {"xx\n", "2. "}, {"table\n", win}};
  // The terminal echoes each typed line before the game answers it.
  const std::vector<std::string> expected = {
      "   .....\r\n1. ",
      "belle\r\n" + ERASE + terminal_row(1, "belle", "MAACC") + "2. ",
      "xx\r\n" + ERASE + "2. ",
      "table\r\n" + ERASE + terminal_row(2, "table", "CCCCC") + win,
      "exit 0",
      "",
  };
  std::vector<std::string> seen;
  for (int i = 0; i < 4 && seen != expected; ++i) seen = pty_game(steps);
  EXPECT_EQ(seen, expected);
}

TEST(TerminalE2E, EndOfFileKeyEndsTheGame) {
  PtyOptions options;
  options.dict_french = game_list();
  PtySession session(CINQLET_BINARY, options);
  EXPECT_EQ(session.read_until("1. "), "   .....\r\n1. ");
  session.write("\x04");
  EXPECT_EQ(session.wait(), (ExitStatus{1, 0}));
  EXPECT_EQ(session.read_to_end(), "\r\n");
}

// One cell of a captured screen: its character and the colours it is drawn in, as SGR codes
// (30-37 and 90-97 foreground, 40-47 and 100-107 background; -1 the terminal's default).
struct Cell {
  std::string text;
  int fg = -1;
  int bg = -1;
};

// The code of palette colour `n` when it is one of the 16 basic colours.
int palette_code(int n, int base, int bright_base) {
  if (n < 8) return base + n;
  if (n < 16) return bright_base + n - 8;
  return 1000 + n;
}

// Replays the SGR sequences of one captured line. tmux writes the colours its own way (one
// sequence per change, 256-colour forms, ...), so only the resulting colours of each cell count.
std::vector<Cell> cells_of(std::string_view line) {
  std::vector<Cell> cells;
  int fg = -1;
  int bg = -1;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t end = i + 2;
      while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) ++end;
      if (end < line.size() && line[end] == 'm') {
        std::vector<int> codes;
        std::string number;
        for (size_t j = i + 2; j <= end; ++j) {
          if (line[j] == ';' || line[j] == ':' || j == end) {
            codes.push_back(number.empty() ? 0 : std::stoi(number));
            number.clear();
          } else {
            number += line[j];
          }
        }
        for (size_t k = 0; k < codes.size(); ++k) {
          const int code = codes[k];
          if (code == 0) {
            fg = bg = -1;
          } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
            fg = code;
          } else if (code == 39) {
            fg = -1;
          } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
            bg = code;
          } else if (code == 49) {
            bg = -1;
          } else if ((code == 38 || code == 48) && k + 1 < codes.size()) {
            int value = 2000;  // a direct colour, which this game never asks for
            if (codes[k + 1] == 5 && k + 2 < codes.size()) {
              value = code == 38 ? palette_code(codes[k + 2], 30, 90)
                                 : palette_code(codes[k + 2], 40, 100);
              k += 2;
            } else {
              k += codes[k + 1] == 2 ? 4 : 1;
            }
            (code == 38 ? fg : bg) = value;
          }
        }
      }
      i = end + 1;
      continue;
    }
    const unsigned char lead = static_cast<unsigned char>(line[i]);
    const size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    cells.push_back({std::string(line.substr(i, size)), fg, bg});
    i += size;
  }
  return cells;
}

std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(screen.substr(start, end - start));
  }
  if (start < screen.size()) lines.push_back(screen.substr(start));
  return lines;
}

// Polls the screen until `done` holds for it; false after the time-out.
bool wait_screen(TmuxSession& tmux,
                 const std::function<bool(const std::vector<std::string>&)>& done,
                 std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done(lines_of(tmux.capture()))) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

bool line_is(const std::vector<std::string>& lines, size_t index, std::string_view text) {
  return index < lines.size() && lines[index] == text;
}

// Describes the colours of a line's cells from `first` on, `count` of them: "b 97/43 e 97/40 ...".
std::string colours(const std::vector<Cell>& cells, size_t first, size_t count) {
  std::string out;
  for (size_t i = first; i < first + count; ++i) {
    if (i >= cells.size()) return out + "(line ends)";
    out += cells[i].text + " " + std::to_string(cells[i].fg) + "/" + std::to_string(cells[i].bg) +
           (i + 1 < first + count ? " " : "");
  }
  return out;
}

constexpr unsigned short kRows = 12;

// One game on a 40x12 screen: a rejected line, three wrong guesses, then the right one. Each line
// is typed, its echo awaited, and only then ended with Enter, and the next is typed only once the
// game has answered, as a player would, so that the echo never overtakes the game's output.
testing::AssertionResult tmux_game() {
  ProcessOptions fixture;
  fixture.dict_french = game_list();
  const TempDir dict = make_dict_dir(fixture);
  TmuxOptions options;
  options.cols = 40;
  options.rows = kRows;
  TmuxSession tmux(fixture_command(dict.path(), CINQLET_BINARY), options);

  // capture-pane drops the spaces at the end of a line, so a bare prompt reads "1.".
  auto fail = [&](std::string_view step) {
    return testing::AssertionFailure() << step << "; the screen:\n" << tmux.capture(true);
  };
  if (!wait_screen(
          tmux, [](const auto& l) { return line_is(l, 0, "   .....") && line_is(l, 1, "1."); })) {
    return fail("no header and first prompt");
  }
  tmux.send_text("xyz");
  if (!wait_screen(tmux, [](const auto& l) { return line_is(l, 1, "1. xyz"); })) {
    return fail("the rejected line was not echoed");
  }
  tmux.enter();
  if (!wait_screen(tmux, [](const auto& l) { return line_is(l, 1, "1."); })) {
    return fail("the rejected line was not erased and asked for again");
  }
  const char* guesses[] = {"belle", "cable", "botte"};
  for (int turn = 1; turn <= 3; ++turn) {
    const std::string typed = std::to_string(turn) + ". " + guesses[turn - 1];
    const std::string next = std::to_string(turn + 1) + ".";
    tmux.send_text(guesses[turn - 1]);
    if (!wait_screen(tmux, [&](const auto& l) { return line_is(l, turn, typed); })) {
      return fail("guess " + std::to_string(turn) + " was not echoed");
    }
    tmux.enter();
    if (!wait_screen(tmux, [&](const auto& l) { return line_is(l, turn + 1, next); })) {
      return fail("no prompt after guess " + std::to_string(turn));
    }
  }

  std::vector<std::string> want(kRows, "");
  want[0] = "   .....";
  want[1] = "1. belle";
  want[2] = "2. cable";
  want[3] = "3. botte";
  want[4] = "4.";
  if (lines_of(tmux.capture()) != want) return fail("rows out of place");

  // Absent letters are white on black, misplaced on yellow, correct on green; the prefix and the
  // header keep the terminal's colours.
  const std::vector<std::string> screen = lines_of(tmux.capture(true));
  const std::pair<int, std::string> rows[] = {
      {1, "b 97/43 e 97/40 l 97/40 l 97/42 e 97/42"},
      {2, "c 97/40 a 97/42 b 97/42 l 97/42 e 97/42"},
      {3, "b 97/43 o 97/40 t 97/43 t 97/40 e 97/42"},
  };
  if (screen.size() < 5) return fail("short capture");
  for (const Cell& cell : cells_of(screen[0])) {
    if (cell.fg != -1 || cell.bg != -1) return fail("the header is coloured");
  }
  for (const auto& [line, expected] : rows) {
    const std::vector<Cell> cells = cells_of(screen[line]);
    const std::string prefix = colours(cells, 0, 3);
    const std::string letters = colours(cells, 3, 5);
    const std::string plain_prefix = std::to_string(line) + " -1/-1 . -1/-1   -1/-1";
    if (prefix != plain_prefix || letters != expected) {
      return fail("line " + std::to_string(line + 1) + " has the colours \"" + prefix + " " +
                  letters + "\", not \"" + plain_prefix + " " + expected + "\"");
    }
  }

  tmux.send_text("table");
  if (!wait_screen(tmux, [](const auto& l) { return line_is(l, 4, "4. table"); })) {
    return fail("the winning guess was not echoed");
  }
  tmux.enter();
  if (tmux.wait_exit() != 0) return fail("the game did not end with status 0");
  want[4] = "4. table";
  want[5] = "-- GAGN\xC3\x89 ! --";
  if (lines_of(tmux.capture()) != want) return fail("the winning line is out of place");
  const std::vector<Cell> closing = cells_of(lines_of(tmux.capture(true))[5]);
  for (const Cell& cell : closing) {
    if (cell.fg != 32 || cell.bg != -1) return fail("the winning line is not green");
  }
  return testing::AssertionSuccess();
}

TEST(TerminalE2E, ScreenShowsTheRowsUnderTheHeaderInTheirColours) {
  testing::AssertionResult result = tmux_game();
  // A game on the rare other secret shows other colours: it is played again, a fault is not.
  if (!result) result = tmux_game();
  EXPECT_TRUE(result);
}

}  // namespace
}  // namespace cinqlet_test
