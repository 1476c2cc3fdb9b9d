/*
 * Checks how a word list becomes a store of transliterated words, first from bytes in memory and
 * then from real files. The in-memory tests feed the parser in chunks, finish it and take its
 * words; results must not depend on where chunks end. The file tests use a temporary directory for
 * each test and compare the kind and message of failures.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dictionary.hpp"
#include "failure.hpp"
#include "word_list_parser.hpp"

namespace Cinqlet {
namespace {

using Words = std::vector<std::string>;

// Copies each word into its own string, so the result outlives the store.
Words to_vector(const WordStore& store) {
  Words words;
  for (std::size_t i = 0; i < store.size(); ++i) words.emplace_back(store[i]);
  return words;
}

// The chunk size must be above zero, or the loop would never advance. The last chunk may be
// shorter, as substr stops at the end of the bytes.
Words parse(const std::string& bytes, std::size_t chunk_size, std::uint8_t length = 5) {
  WordListParser parser(length);
  for (std::size_t i = 0; i < bytes.size(); i += chunk_size) {
    parser.feed(std::string_view(bytes).substr(i, chunk_size));
  }
  // Completes a last line that has no line feed, such as belle in "table\nbelle".
  parser.finish();
  return to_vector(parser.take_words());
}

TEST(WordListParser, RetainsLinesOfFiveCharactersTransliterated) {
  struct Case {
    const char* name;
    std::string file;
    Words want;
  };
  // One carriage return is dropped, and only right before a line feed: "abcd\r\r\n" keeps five
  // characters, while a final "abcde\r" has six and is rejected.
  const Case cases[] = {
      {"line feeds", "table\nchat\nbelle\nchiens\n", {"table", "belle"}},
      {"crlf", "table\r\nchat\r\nbelle\r\n", {"table", "belle"}},
      {"last line without line feed", "table\nbelle", {"table", "belle"}},
      {"carriage return at the very end", "table\nabcde\r", {"table"}},
      {"two carriage returns", "abcd\r\r\n", {"abcd\r"}},
      {"empty lines", "\n\r\n\nabcde\n\n", {"abcde"}},
      {"accents", "élève\nÉmile\nl'âne\nsœurs\n", {"eleve", "Emile", "l'ane", "sœurs"}},
      {"spaces and tabs kept", "abcd \n\tabcd\n", {"abcd ", "\tabcd"}},
      {"repeats kept in order",
       "pêche\npéché\nabcde\npèche\n",
       {"peche", "peche", "abcde", "peche"}},
      {"latin-1 bytes", "\xE9l\xE8ve\n", {"\xEF\xBF\xBDl\xEF\xBF\xBDve"}},
      {"byte-order mark counts",
       "\xEF\xBB\xBF"
       "abcd\n",
       {"\xEF\xBB\xBF"
        "abcd"}},
      {"empty file", "", {}},
      {"no five-character line", "chat\nchiens\n\n", {}},
      {"four-byte characters",
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
       "\xF0\x9F\x98\x80\n",
       {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"}},
      // 21 bytes before the line feed: the longest line that can still be a word.
      {"four-byte characters then CR LF",
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
       "\xF0\x9F\x98\x80\r\n",
       {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"}},
      {"ASCII and other bytes mixed",
       "abcd\xC5\x93\nab\xE9\x80z\n\x7F\x01"
       "abc\n",
       {"abcd\xC5\x93", "ab\xEF\xBF\xBD\xEF\xBF\xBDz",
        "\x7F\x01"
        "abc"}},
      {"long line", std::string(100000, 'x') + "\nabcde", {"abcde"}},
  };
  for (const Case& c : cases) {
    // Chunks of one byte split every CR LF pair and every multi-byte character.
    for (const std::size_t chunk : {1u, 2u, 5u, 21u, 65536u}) {
      EXPECT_EQ(parse(c.file, chunk), c.want) << c.name << ", chunks of " << chunk;
    }
    // Behind a line of no word, of every length that puts the case at another place in the
    // 64-byte blocks that the scan reads at a time, and across two of them.
    for (std::size_t shift = 0; shift < 64; ++shift) {
      // The filler line and its line feed put the case at offsets 31 to 94, which covers each
      // remainder modulo 64 once.
      const std::string file = std::string(30 + shift, 'x') + "\n" + c.file;
      for (const std::size_t chunk : {100u, 65536u}) {
        EXPECT_EQ(parse(file, chunk), c.want)
            << c.name << ", shifted by " << shift << ", chunks of " << chunk;
      }
    }
  }
}

TEST(WordListParser, FiltersByTheGivenLength) {
  EXPECT_EQ(parse("a\nab\nabc\né\n", 3, 1), (Words{"a", "e"}));
}

// A temporary directory holding one fixture file, removed at the end.
class WordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/cinqlet-words-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The error_code overloads report through this variable instead of throwing, so cleanup cannot
    // end the test with an exception.
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string write(const std::string& bytes) {
    const std::string path = dir_ + "/french";
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

// Returns the Failure thrown while reading, or a placeholder with the message "no failure" when
// reading succeeds. Other exceptions pass through.
Failure failure_of(const std::string& path) {
  try {
    Dictionary::read_words(path, 5);
  } catch (const Failure& failure) {
    return failure;
  }
  return Failure(FailureKind::Failure, "no failure");
}

TEST_F(WordFile, ReadsTheWordsOfAFile) {
  std::string big;
  // Even turns add a matching word and odd turns a four-letter one, so 10000 of the 20000 lines
  // remain.
  for (int i = 0; i < 20000; ++i) big += i % 2 ? "chat\n" : "pêche\r\n";
  const Words words = to_vector(Dictionary::read_words(write(big), 5));
  EXPECT_EQ(words.size(), 10000u);
  EXPECT_EQ(words.front(), "peche");
}

TEST_F(WordFile, ReportsFailuresToOpenAndRead) {
  const Failure missing = failure_of(dir_ + "/absent");
  EXPECT_EQ(missing.kind(), FailureKind::FileNotFoundError);
  EXPECT_EQ(missing.message(),
            "Error opening file with mode 'r': '" + dir_ + "/absent': No such file or directory");

  // A directory can be opened for reading but not read, so this failure comes from the later step
  // and has another kind.
  const Failure directory = failure_of(dir_);
  EXPECT_EQ(directory.kind(), FailureKind::IoError);
  EXPECT_EQ(directory.message(), "Error reading file: Is a directory");

  const Failure not_a_directory = failure_of(write("abcde\n") + "/x");
  EXPECT_EQ(not_a_directory.kind(), FailureKind::FileError);
  EXPECT_EQ(not_a_directory.message(),
            "Error opening file with mode 'r': '" + dir_ + "/french/x': Not a directory");
}

TEST_F(WordFile, ClosesTheFileOnEveryPath) {
  const std::string path = write("abcde\n");
  // POSIX open returns the lowest free descriptor, so one leaked by either call below would make
  // the second number differ. The calls cover a successful read and one that fails after opening.
  const int before = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(before);
  Dictionary::read_words(path, 5);
  failure_of(dir_);
  const int after = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(after);
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace Cinqlet
