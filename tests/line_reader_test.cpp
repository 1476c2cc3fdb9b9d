/*
 * Checks how read_line cuts a byte stream into lines and how it shortens long ones. A fake source
 * serves a string in fixed-size pieces, all_lines drains it into a vector, and the tests repeat
 * most inputs at several piece sizes, since the result must not depend on where a read ends.
 */
#include "line_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Cinqlet {
namespace {

// Hands out its bytes `chunk_size` at a time, as reads of a pipe would.
class ChunkedSource : public ByteSource {
 public:
  ChunkedSource(std::string bytes, std::size_t chunk_size)
      : bytes_(std::move(bytes)), chunk_size_(chunk_size) {}

  // The same unconsumed rest comes back until consume has used it up; only then does the window
  // advance. With 12 bytes and chunks of 7 the windows are 0-7 and 7-12, then an empty view marks
  // the end.
  std::string_view available() override {
    if (begin_ == end_) {
      begin_ = end_;
      end_ = std::min(bytes_.size(), end_ + chunk_size_);
    }
    return std::string_view(bytes_).substr(begin_, end_ - begin_);
  }
  // The count must not exceed the last view's length, or begin_ would pass end_.
  void consume(std::size_t count) override { begin_ += count; }

 private:
  std::string bytes_;
  std::size_t chunk_size_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

std::vector<std::string> all_lines(const std::string& input, std::size_t chunk_size,
                                   std::size_t max_kept = 1000) {
  ChunkedSource source(input, chunk_size);
  std::vector<std::string> lines;
  std::string storage;
  while (auto line = read_line(source, max_kept, storage)) {
    // Copied before the next call, which reuses storage.
    lines.push_back((line->truncated ? "<cut>" : "") + std::string(line->bytes));
  }
  return lines;
}

TEST(ReadLine, SplitsByTheLineRules) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string input;
    Lines want;
  };
  const Case cases[] = {
      {"empty input", "", {}},
      {"line feed", "table\nbelle\n", {"table", "belle"}},
      {"crlf", "table\r\nbelle\r\n", {"table", "belle"}},
      {"two carriage returns keep one", "table\r\r\n", {"table\r"}},
      {"inner carriage return stays", "ta\rble\n", {"ta\rble"}},
      {"last line without line feed", "table\nbelle", {"table", "belle"}},
      {"last line keeps its carriage return", "belle\r", {"belle\r"}},
      {"empty lines", "\n\r\n\n", {"", "", ""}},
      {"bytes kept as they are", std::string("a\0b\xEA \t\n", 7), {std::string("a\0b\xEA \t", 6)}},
  };
  for (const Case& c : cases) {
    // Chunks of 3 split "table\r\n" between its carriage return and line feed; 8192 delivers each
    // input whole.
    for (const std::size_t chunk : {1u, 2u, 3u, 7u, 8192u}) {
      EXPECT_EQ(all_lines(c.input, chunk), c.want) << c.name << ", chunks of " << chunk;
    }
  }
}

TEST(ReadLine, KeepsOnlyTheBeginningOfALongLine) {
  const std::string long_line(100000, 'x');
  for (const std::size_t chunk : {1u, 4096u, 8192u}) {
    EXPECT_EQ(all_lines(long_line + "\ntable\n", chunk, 20),
              (std::vector<std::string>{"<cut>" + std::string(20, 'x'), "table"}));
  }
  // Exactly max_kept bytes, with or without the carriage return of a CRLF line end, is whole.
  EXPECT_EQ(all_lines("abcde\r\nabcdef\r\n", 1, 5),
            (std::vector<std::string>{"abcde", "<cut>abcde"}));
  // Without a line feed the carriage return counts as content, so six bytes exceed the limit of
  // five.
  EXPECT_EQ(all_lines("abcde\r", 1, 5), (std::vector<std::string>{"<cut>abcde"}));
  // No limit at all.
  EXPECT_EQ(all_lines("table\r\nbelle", 3, SIZE_MAX), (std::vector<std::string>{"table", "belle"}));
}

}  // namespace
}  // namespace Cinqlet
