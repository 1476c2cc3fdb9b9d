// The word list as the built game sees it at /usr/share/dict/french: what makes it missing,
// what makes it fail, and how its bytes decide which typed lines the game accepts.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dictionary.hpp"
#include "failure.hpp"
#include "game_output.hpp"
#include "harness.hpp"

namespace cinqlet_test {
namespace {

// The game with the host's list when neither fixture field is set.
RunResult play(const RunOptions& options) {
  return run(CINQLET_BINARY, options);
}

DictSetup no_change() {
  return [](const std::string&) {};
}

struct FailureCase {
  const char* name;
  std::optional<std::string> french;
  DictSetup setup;
  bool as_nobody;
  std::string err;
};

TEST(WordListE2E, UnusableListEndsBeforeAnyOutput) {
  const std::string opening =
      "Unhandled exception: Error opening file with mode 'r': "
      "'/usr/share/dict/french': ";
  const FailureCase cases[] = {
      {"no file in the directory", std::nullopt, no_change(), false, MISSING_LIST},
      {"dangling symbolic link", std::nullopt,
       [](const std::string& dir) { ASSERT_EQ(symlink("nowhere", (dir + "/french").c_str()), 0); },
       false, MISSING_LIST},
      // Only search permission on the directory matters: the file in it is readable.
      {"directory 0700, not searchable by nobody", "table\n",
       [](const std::string& dir) { ASSERT_EQ(chmod(dir.c_str(), 0700), 0); }, true, MISSING_LIST},
      {"directory 0000", "table\n",
       [](const std::string& dir) { ASSERT_EQ(chmod(dir.c_str(), 0000), 0); }, true, MISSING_LIST},
      {"directory at the path", std::nullopt,
       [](const std::string& dir) { ASSERT_EQ(mkdir((dir + "/french").c_str(), 0755), 0); }, false,
       "Unhandled exception: Error reading file: Is a directory (IoError)\n"},
      {"file without read permission", "table\n",
       [](const std::string& dir) { ASSERT_EQ(chmod((dir + "/french").c_str(), 0200), 0); }, true,
       opening + "Permission denied (FileAccessDeniedError)\n"},
      {"empty file", "", nullptr, false,
       "Unhandled exception: Empty enumerable (EmptyCollectionError)\n"},
      // The carriage return that ends the file belongs to the last line: six characters.
      {"no five-character line", "chat\nchiens\n\n\r\nélèves\nabcd\nabcde\r", nullptr, false,
       "Unhandled exception: Empty enumerable (EmptyCollectionError)\n"},
  };
  for (const FailureCase& c : cases) {
    RunOptions options;
    options.dict_french = c.french;
    options.dict_setup = c.setup;
    options.as_nobody = c.as_nobody;
    options.input = "table\n";
    const RunResult result = play(options);
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.status(), (ExitStatus{1, 0})) << c.name;
  }
}

struct AcceptCase {
  const char* name;
  std::string french;
  // Typed first, each must be refused.
  std::vector<std::string> refused;
  // The only word of the list, hence the secret: typed last, it wins on turn 1.
  std::string word;
  DictSetup setup = nullptr;
  bool as_nobody = false;
};

TEST(WordListE2E, ListBytesDecideWhatIsAccepted) {
  const std::string BOM = "\xEF\xBB\xBF";
  const AcceptCase cases[] = {
      {"crlf line ends", "chat\r\ntable\r\nchiens\r\n", {"tabl", "table\r\r"}, "table"},
      {"last line without line feed", "chat\ntable", {"chat"}, "table"},
      {"carriage return at the very end", "table\nabcde\r", {"abcde"}, "table"},
      {"trailing space kept", "abcd \n", {"abcd", " abcd", "abcd\t"}, "abcd "},
      {"leading tab kept", "\tabcd\n", {"abcd", " abcd", "abcd\t"}, "\tabcd"},
      {"accents made plain", "élève\n", {"élève", "Eleve", "elev"}, "eleve"},
      {"capital kept", "Émile\n", {"emile", "Émile", "EMILE"}, "Emile"},
      {"apostrophe kept", "l'âne\n", {"l'âne", "lane", "l ane"}, "l'ane"},
      {"œ is no diacritic", "sœurs\n", {"soeurs", "sours"}, "sœurs"},
      {"byte-order mark belongs to the first line",
       BOM + "abcd\n",
       {"abcd", BOM + "abc"},
       BOM + "abcd"},
      {"latin-1 bytes become replacement characters",
       "\xE9l\xE8ve\n",
       {"\xE9l\xE8ve", "eleve", "élève"},
       "\xEF\xBF\xBDl\xEF\xBF\xBDve"},
      {"symbolic link followed",
       "",
       {"chat"},
       "table",
       [](const std::string& dir) {
         ASSERT_EQ(unlink((dir + "/french").c_str()), 0);
         ASSERT_EQ(symlink("list", (dir + "/french").c_str()), 0);
         std::ofstream(dir + "/list") << "table\n";
       }},
      // The existence test needs search permission only, reading needs read permission only.
      {"directory searchable but not listable",
       "table\n",
       {"chat"},
       "table",
       [](const std::string& dir) { ASSERT_EQ(chmod(dir.c_str(), 0711), 0); },
       true},
  };
  for (const AcceptCase& c : cases) {
    RunOptions options;
    options.dict_french = c.french;
    options.dict_setup = c.setup;
    options.as_nobody = c.as_nobody;
    std::string want = HEADER + prompt(1);
    for (const std::string& line : c.refused) {
      options.input += line + "\n";
      want += ERASE + prompt(1);
    }
    options.input += c.word + "\n";
    want += ERASE + row(1, c.word, "CCCCC") + WIN;
    const RunResult result = play(options);
    EXPECT_EQ(result.out, want) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.status(), (ExitStatus{0, 0})) << c.name;
  }
}

TEST(WordListE2E, RepeatedWordsWeighInTheDraw) {
  // Three lines that all become "peche" and one "table": "peche" is the secret 3 times in 4.
  // Against "table" the guess scores its last e in place and nothing else.
  const std::string won = HEADER + prompt(1) + ERASE + row(1, "peche", "CCCCC") + WIN;
  const std::string lost = HEADER + prompt(1) + ERASE + row(1, "peche", "AAAAC") + prompt(2) + "\n";
  constexpr int THREADS = 8;
  constexpr int RUNS_PER_THREAD = 25;
  std::atomic<int> wins = 0;
  std::atomic<int> losses = 0;
  std::vector<std::string> odd(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      RunOptions options;
      options.dict_french = "pêche\npéché\ntable\npèche\n";
      options.input = "peche\n";
      for (int i = 0; i < RUNS_PER_THREAD; ++i) {
        try {
          const RunResult result = play(options);
          if (result.out == won && result.err.empty() && result.status() == ExitStatus{0, 0}) {
            ++wins;
          } else if (result.out == lost && result.err.empty() &&
                     result.status() == ExitStatus{1, 0}) {
            ++losses;
          } else if (odd[t].empty()) {
            odd[t] = testing::PrintToString(result.out) + " / " +
                     testing::PrintToString(result.err) + " / " + describe(result.status());
          }
        } catch (const HarnessError& error) {
          if (odd[t].empty()) odd[t] = error.what();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& text : odd) EXPECT_EQ(text, "") << "a run that neither won nor lost";
  const int total = THREADS * RUNS_PER_THREAD;
  EXPECT_EQ(wins + losses, total);
  const double share = static_cast<double>(wins) / total;
  EXPECT_GE(share, 0.6) << wins << " wins in " << total;
  EXPECT_LE(share, 0.9) << wins << " wins in " << total;
}

TEST(RealWordListE2E, GameStartsAndEndsWithInput) {
  RunOptions options;
  options.input = "";
  RunResult result = play(options);
  EXPECT_EQ(result.out, HEADER + prompt(1) + "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status(), (ExitStatus{1, 0}));
}

TEST(RealWordListE2E, ListedWordsAreScoredAndAccentedFormsRefused) {
  // "élève" stands in the list; only its plain form can be typed.
  RunOptions options;
  options.input = "élève\nzzzzz\neleve\n";
  const RunResult result = play(options);
  std::string_view out = result.out;
  const std::string start = HEADER + prompt(1) + ERASE + prompt(1) + ERASE + prompt(1) + ERASE;
  ASSERT_TRUE(out.starts_with(start)) << testing::PrintToString(result.out);
  out.remove_prefix(start.size());
  const std::string codes = take_row(out, 1, "eleve");
  ASSERT_EQ(codes.size(), 5u) << testing::PrintToString(result.out);
  if (codes == "CCCCC") {
    EXPECT_EQ(out, WIN);
    EXPECT_EQ(result.status(), (ExitStatus{0, 0}));
  } else {
    EXPECT_EQ(out, prompt(2) + "\n");
    EXPECT_EQ(result.status(), (ExitStatus{1, 0}));
  }
  EXPECT_EQ(result.err, "");
}

TEST(RealWordListE2E, HoldsTheKnownNumberOfFiveLetterWords) {
  // wfrench as Debian 12 ships it; a missing list is a failure here, not a reason to skip.
  Cinqlet::WordStore words;
  try {
    words = Cinqlet::Dictionary::read_words(Cinqlet::Dictionary::DICTIONARY_FILE, 5);
  } catch (const Cinqlet::Failure& failure) {
    FAIL() << failure.what() << " (install the wfrench package)";
  }
  EXPECT_EQ(words.size(), 7102u);
}

}  // namespace
}  // namespace cinqlet_test
