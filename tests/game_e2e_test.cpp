// Whole games played through the built binary on pipes: the exact bytes of standard output and
// standard error, and the exit status, for the main roads of a game, for every kind of line the
// prompt must turn away, and for the end of the input.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "game_output.hpp"
#include "harness.hpp"

namespace cinqlet_test {
namespace {

std::string str(std::string_view bytes) {
  return std::string(bytes);
}

// A turn that ends with `word` accepted: its prompt, the erasure of the typed line, the row.
std::string accepted(int attempt, std::string_view word, std::string_view scores,
                     bool color = true) {
  return prompt(attempt) + ERASE + row(attempt, word, scores, color);
}

// A line turned away on turn `attempt`: the prompt it was typed on, then the erasure.
std::string rejected(int attempt) {
  return prompt(attempt) + ERASE;
}

// The secret word `secret` many times beside `others`, each listed once so that it can be typed:
// the secret is `secret` in all but a few draws in a thousand.
std::string list_with(std::string_view secret, std::string_view others) {
  std::string list;
  for (int i = 0; i < 3000; ++i) list += str(secret) + "\n";
  return list + str(others);
}

// Secret "table". Listed as spelt, the word list holds "élève" and "poêle" transliterated, a word
// of five four-byte letters, a capitalised word, and lines of other lengths that are no words.
const std::string& game_list() {
  static const std::string list =
      list_with("table",
                "belle\ncable\nbotte\n\xC3\xA9l\xC3\xA8ve\ns\xC5\x93urs\npo\xC3\xAAle\nParis\n"
                "\xF0\x9D\x94\xB1\xF0\x9D\x94\x9E\xF0\x9D\x94\x9F\xF0\x9D\x94\xA9\xF0\x9D\x94\xA2\n"
                "tables\nabc\n");
  return list;
}
// The word of five four-byte letters in the list above (mathematical Fraktur t, a, b, l, e).
const std::string kFraktur =
    "\xF0\x9D\x94\xB1\xF0\x9D\x94\x9E\xF0\x9D\x94\x9F\xF0\x9D\x94\xA9\xF0\x9D\x94\xA2";

RunOptions game(std::string input, const std::string& list = game_list()) {
  RunOptions options;
  options.dict_french = list;
  options.input = std::move(input);
  return options;
}

// Runs the game until its output is `expected_out`, at most a few times: a run whose secret is
// the rare other draw shows as another output and is played again, while a fault shows in every
// run.
RunResult play(const RunOptions& options, const std::string& expected_out) {
  RunResult result;
  for (int i = 0; i < 5; ++i) {
    result = run(CINQLET_BINARY, options);
    if (result.out == expected_out) break;
  }
  return result;
}

void expect_game(const RunOptions& options, const std::string& expected_out,
                 ExitStatus expected_status = {0, 0}) {
  const RunResult result = play(options, expected_out);
  EXPECT_EQ(result.out, expected_out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status(), expected_status);
  EXPECT_FALSE(result.timed_out);
}

TEST(GameE2E, RightGuessOnTheFirstTurnWins) {
  // The line after the win must be neither read nor answered: the game is over.
  expect_game(game("table\nbelle\n"), HEADER + accepted(1, "table", "CCCCC") + WIN);
}

TEST(GameE2E, RightGuessOnTheFifthTurnWinsRatherThanLoses) {
  const std::string input = "belle\nxx\ncable\n\nbotte\neleve\nTABLE\ntable\nsable\n";
  const std::string expected = HEADER + accepted(1, "belle", "MAACC") + rejected(2) +
                               accepted(2, "cable", "ACCCC") + rejected(3) +
                               accepted(3, "botte", "MAMAC") + accepted(4, "eleve", "AMAAC") +
                               rejected(5) + accepted(5, "table", "CCCCC") + WIN;
  for (StdinMode mode : {StdinMode::Pipe, StdinMode::File}) {
    SCOPED_TRACE(mode == StdinMode::Pipe ? "input on a pipe" : "input in a file");
    RunOptions options = game(input);
    options.stdin_mode = mode;
    expect_game(options, expected);
  }
}

TEST(GameE2E, FiveWrongGuessesLoseWithoutShowingTheSecret) {
  // The sixth line would be the right guess, had the game not ended.
  const std::string expected = HEADER + accepted(1, "belle", "MAACC") +
                               accepted(2, "cable", "ACCCC") + accepted(3, "botte", "MAMAC") +
                               accepted(4, "eleve", "AMAAC") +
                               accepted(5, "s\xC5\x93urs", "AAAAA") + LOSS;
  const RunResult result =
      play(game("belle\ncable\nbotte\neleve\ns\xC5\x93urs\ntable\n"), expected);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.out.find("table"), std::string::npos);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status(), (ExitStatus{0, 0}));
}

TEST(GameE2E, RejectedLineIsErasedAndAskedForAgainOnTheSameTurn) {
  struct Case {
    const char* name;
    std::string line;  // with its line end
  };
  const Case cases[] = {
      {"empty line", "\n"},
      {"empty line ended by CR LF", "\r\n"},
      {"four characters", "tabl\n"},
      {"six characters", "tables\n"},
      {"five characters the list does not hold", "zzzzz\n"},
      {"leading space", " table\n"},
      {"trailing space", "table \n"},
      {"tab after the word", "table\t\n"},
      {"listed word then CR CR LF", "table\r\r\n"},
      {"capitals the list does not hold", "TABLE\n"},
      {"lower case of a capitalised word", "paris\n"},
      {"letter that the list transliterates", "\xC3\xA9l\xC3\xA8ve\n"},
      {"Latin-1 poele: five characters, not listed", "po\xEAle\n"},
      {"listed word then NUL", std::string("table\0\n", 7)},
      {"NUL inside five characters", std::string("ta\0le\n", 6)},
      {"line of 100,000 bytes", std::string(100000, 'a') + "\n"},
      // Its first 20 bytes are a listed word: only the whole line may be judged.
      {"listed four-byte word then 99,980 bytes", kFraktur + std::string(99980, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On turn 2, so that a prompt number which moved would show.
    expect_game(
        game("belle\n" + c.line + "table\n"),
        HEADER + accepted(1, "belle", "MAACC") + rejected(2) + accepted(2, "table", "CCCCC") + WIN);
  }
}

TEST(GameE2E, AcceptedLineIsScoredAsTyped) {
  struct Case {
    const char* name;
    std::string line;  // with its line end
    std::string shown;
    std::string scores;
  };
  const Case cases[] = {
      {"CR LF line end", "belle\r\n", "belle", "MAACC"},
      {"transliterated form of a listed word", "eleve\n", "eleve", "AMAAC"},
      {"transliterated form of poele", "poele\n", "poele", "AAACC"},
      {"oe ligature that the list keeps", "s\xC5\x93urs\n", "s\xC5\x93urs", "AAAAA"},
      {"capitals that the list holds", "Paris\n", "Paris", "ACAAA"},
      {"five four-byte letters", kFraktur + "\n", kFraktur, "AAAAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_game(game(c.line + "table\n"),
                HEADER + accepted(1, c.shown, c.scores) + accepted(2, "table", "CCCCC") + WIN);
  }
}

TEST(GameE2E, LastLineWithoutLineFeedIsAGuess) {
  expect_game(game("belle\ntable"),
              HEADER + accepted(1, "belle", "MAACC") + accepted(2, "table", "CCCCC") + WIN);
}

TEST(GameE2E, SecretOfSeveralByteLettersIsScoredByCharacter) {
  const std::string list = list_with("c\xC5\x93urs", "s\xC5\x93urs\n");
  expect_game(
      game("s\xC5\x93urs\nc\xC5\x93urs\n", list),
      HEADER + accepted(1, "s\xC5\x93urs", "ACCCC") + accepted(2, "c\xC5\x93urs", "CCCCC") + WIN);
}

TEST(GameE2E, NoColorLeavesRowsAndClosingLinesBare) {
  for (const char* variable : {"NO_COLOR=", "NO_COLOR=1"}) {
    SCOPED_TRACE(variable);
    RunOptions win = game("xx\nbelle\ntable\n");
    win.env = {"PATH=/usr/bin:/bin", variable};
    expect_game(win, HEADER + rejected(1) + accepted(1, "belle", "MAACC", false) +
                         accepted(2, "table", "CCCCC", false) + BARE_WIN);

    RunOptions loss = game("belle\ncable\nbotte\neleve\nParis\n");
    loss.env = win.env;
    const std::string expected = HEADER + "1. " + ERASE + "1. belle\n2. " + ERASE +
                                 "2. cable\n3. " + ERASE + "3. botte\n4. " + ERASE +
                                 "4. eleve\n5. " + ERASE + "5. Paris\n" + BARE_LOSS;
    const RunResult result = play(loss, expected);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.out.find("table"), std::string::npos);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status(), (ExitStatus{0, 0}));
  }
}

TEST(GameE2E, EndOfInputWhileAGuessIsAwaitedEndsTheGameWithStatus1) {
  struct Case {
    const char* name;
    StdinMode mode;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"no input at all", StdinMode::Pipe, "", HEADER + "1. \n"},
      {"/dev/null", StdinMode::DevNull, "", HEADER + "1. \n"},
      {"after a rejected line", StdinMode::Pipe, "tabl\n", HEADER + rejected(1) + "1. \n"},
      // The carriage return of an unterminated last line stays, so the line has six characters.
      {"after a last line ending in CR", StdinMode::Pipe, "table\r",
       HEADER + rejected(1) + "1. \n"},
      {"after two accepted guesses", StdinMode::Pipe, "belle\ncable\n",
       HEADER + accepted(1, "belle", "MAACC") + accepted(2, "cable", "ACCCC") + "3. \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = game(c.input);
    options.stdin_mode = c.mode;
    expect_game(options, c.expected, {1, 0});
  }
}

// What a pipe on standard output holds while the game waits for a line: the header at once,
// then the prompts and erasures only as whole buffers of 8192 bytes. When the n-th rejected line
// is erased, 3 + 10 (n - 1) bytes wait (the first prompt, then an erasure and a prompt for each
// line before); the erasure still fits up to n = 819, filling 8190 bytes, where the prompt after
// it does not. The buffer leaves holding 819 prompts and erasures, and that prompt begins the
// next buffer, which fills the same way at n = 1638.
TEST(GameE2E, PipeGetsPromptsAndErasuresInWholeBuffersWhileALineIsAwaited) {
  struct Case {
    int rejected_lines;
    int rejections_out;  // prompt-and-erasure pairs that have left the buffer
  };
  const Case cases[] = {
      {0, 0}, {818, 0}, {819, 819}, {820, 819}, {1637, 819}, {1638, 1638},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rejected_lines << " rejected lines");
    ProcessOptions options;
    options.dict_french = "table\n";
    PipeSession session(CINQLET_BINARY, options);
    std::string lines;
    std::string all_rejections;
    for (int i = 0; i < c.rejected_lines; ++i) {
      lines += "x\n";
      all_rejections += rejected(1);
    }
    session.write(lines);
    ASSERT_TRUE(session.wait_reading_input());

    const std::string out = session.read_stdout_pending();
    const std::string expected =
        HEADER + all_rejections.substr(0, rejected(1).size() * c.rejections_out);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);

    const RunResult result = session.finish();
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.out == HEADER + all_rejections + "1. \n")
        << result.out.size() << " bytes in all";
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status(), (ExitStatus{1, 0}));
  }
}

TEST(GameE2E, ArgumentsChangeNothing) {
  const std::vector<std::vector<std::string>> argument_lists = {{"--help"}, {"-n", "3", ""}};
  for (const auto& args : argument_lists) {
    SCOPED_TRACE(args.front());
    RunOptions options = game("belle\ntable\n");
    options.args = args;
    expect_game(options,
                HEADER + accepted(1, "belle", "MAACC") + accepted(2, "table", "CCCCC") + WIN);
  }
}

}  // namespace
}  // namespace cinqlet_test
