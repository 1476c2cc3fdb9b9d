// What the built game costs in memory and time on hostile input, and a whole game under
// valgrind's memory checker.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_output.hpp"
#include "harness.hpp"

namespace cinqlet_test {
namespace {

constexpr std::string_view TABLE_WON =
    "1. \x1b[97;42mt\x1b[0m\x1b[97;42ma\x1b[0m\x1b[97;42mb\x1b[0m\x1b[97;42ml\x1b[0m"
    "\x1b[97;42me\x1b[0m\n";

TEST(MemoryE2E, HugeLineCostsNoMoreThanATinyInput) {
  RunOptions options;
  options.dict_french = "table\n";
  options.input = "table\n";
  const RunResult tiny = run(CINQLET_BINARY, options);
  ASSERT_EQ(tiny.out, HEADER + "1. " + ERASE + std::string(TABLE_WON) + WIN);
  ASSERT_EQ(tiny.status(), (ExitStatus{0, 0}));

  // Written in pieces and given as a file: the peak the kernel reports includes the test
  // process's own size at the fork, which must stay small.
  TempDir dir("cinqlet-memory");
  const std::string path = dir.path() + "/input";
  {
    std::ofstream file(path, std::ios::binary);
    const std::string piece(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) file << piece;
    file << "\ntable\n";
    ASSERT_TRUE(file.good());
  }
  options.input.clear();
  options.input_file = path;
  const RunResult huge = run(CINQLET_BINARY, options);
  EXPECT_EQ(huge.out, HEADER + "1. " + ERASE + "1. " + ERASE + std::string(TABLE_WON) + WIN);
  EXPECT_EQ(huge.err, "");
  EXPECT_EQ(huge.status(), (ExitStatus{0, 0}));
  EXPECT_LE(huge.max_rss_kib, tiny.max_rss_kib + 4096)
      << "tiny input peak " << tiny.max_rss_kib << " KiB";
}

TEST(MemoryE2E, MillionRejectedLinesFinishInTime) {
  RunOptions options;
  options.dict_french = "table\n";
  options.timeout = std::chrono::seconds(20);
  // Refused for each reason in turn: empty, too short, not in the list, too long.
  const std::string lines[] = {"", "tab", "zzzzz", "tables"};
  constexpr int COUNT = 1000000;
  std::string want = HEADER + "1. ";
  for (int i = 0; i < COUNT; ++i) {
    options.input += lines[i % 4] + "\n";
    want += ERASE + "1. ";
  }
  want += "\n";
  const RunResult result = run(CINQLET_BINARY, options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out.size(), want.size());
  EXPECT_TRUE(result.out == want) << "the output differs";
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status(), (ExitStatus{1, 0}));
}

#ifdef CINQLET_VALGRIND_GAME
// A dynamically linked build of the game: valgrind cannot follow the allocations of a static
// one. The game's own status 1 would pass for an error, so the game is played to its end.
TEST(ValgrindE2E, WholeGameOnTheRealListIsClean) {
  const std::vector<std::string> guesses = {"table", "eleve", "monde", "arbre", "porte"};
  RunOptions options;
  options.args = {"-q", "--error-exitcode=1", "--leak-check=full", CINQLET_VALGRIND_GAME};
  options.argv0 = "valgrind";
  options.timeout = std::chrono::seconds(120);
  // Refused lines before each guess: empty, too long, accented, not in the list.
  const std::string refused = "\n" + std::string(300, 'y') + "\nélève\nzzzzz\n";
  for (const std::string& guess : guesses) options.input += refused + guess + "\n";
  const RunResult result = run(VALGRIND_BINARY, options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status(), (ExitStatus{0, 0}));

  std::string_view out = result.out;
  ASSERT_TRUE(out.starts_with(HEADER)) << testing::PrintToString(result.out);
  out.remove_prefix(HEADER.size());
  for (int attempt = 1; attempt <= 5; ++attempt) {
    std::string prompts = std::to_string(attempt) + ". ";
    for (int i = 0; i < 4; ++i) prompts += ERASE + std::to_string(attempt) + ". ";
    prompts += ERASE;
    ASSERT_TRUE(out.starts_with(prompts))
        << "turn " << attempt << ": " << testing::PrintToString(std::string(out));
    out.remove_prefix(prompts.size());
    const std::string codes = take_row(out, attempt, guesses[attempt - 1]);
    ASSERT_EQ(codes.size(), 5u) << "turn " << attempt << ": "
                                << testing::PrintToString(std::string(out));
    if (codes == "CCCCC") {
      EXPECT_EQ(out, WIN);
      return;
    }
  }
  EXPECT_EQ(out, LOSS);
}
#endif

}  // namespace
}  // namespace cinqlet_test
