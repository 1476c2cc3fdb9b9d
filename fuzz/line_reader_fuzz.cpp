// The same bytes read as lines from a source that hands them out in pieces chosen by the fuzz
// data and from one that hands them out at once must give the same lines, and the lines the
// rule predicts, for several limits on the kept length.
//
// Input layout: the first byte gives how many of the following bytes (0..15) are piece sizes;
// the rest is the text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_reader.hpp"
#include "oracles.hpp"

namespace {

using namespace CinqletFuzz;

// Hands out the pieces one by one, the way successive reads of a pipe would; a piece is only
// replaced by the next once it has been consumed entirely.
class PieceSource : public Cinqlet::ByteSource {
 public:
  explicit PieceSource(std::vector<std::string_view> pieces) : pieces_(std::move(pieces)) {}

  std::string_view available() override {
    while (current_.empty() && next_ < pieces_.size()) current_ = pieces_[next_++];
    return current_;
  }
  void consume(std::size_t count) override {
    check(count <= current_.size(), "read_line consumes more than is available");
    current_.remove_prefix(count);
  }

 private:
  std::vector<std::string_view> pieces_;
  std::size_t next_ = 0;
  std::string_view current_;
};

struct ReadLine {
  std::string bytes;
  bool truncated;
  bool operator==(const ReadLine&) const = default;
};

std::vector<ReadLine> read_all(Cinqlet::ByteSource& source, std::size_t max_kept,
                               std::size_t input_size) {
  std::vector<ReadLine> lines;
  std::string storage;
  while (std::optional<Cinqlet::Line> line = Cinqlet::read_line(source, max_kept, storage)) {
    lines.push_back({std::string(line->bytes), line->truncated});
    check(lines.size() <= input_size, "read_line gives more lines than there are bytes");
  }
  // The end of input stays the end.
  check(!Cinqlet::read_line(source, max_kept, storage), "read_line gives a line after the end");
  return lines;
}

std::vector<ReadLine> expected_lines(std::string_view text, std::size_t max_kept) {
  std::vector<ReadLine> lines;
  for (const std::string& line : split_lines(text)) {
    if (line.size() > max_kept) {
      lines.push_back({line.substr(0, max_kept), true});
    } else {
      lines.push_back({line, false});
    }
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t size_count = std::min<std::size_t>(data[0] % 16, size - 1);
  std::vector<std::size_t> piece_sizes;
  for (std::size_t i = 0; i < size_count; ++i) piece_sizes.push_back(data[1 + i] % 64);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1 + size_count,
                              size - 1 - size_count);

  for (const std::size_t max_kept : {0, 1, 5, 20}) {
    PieceSource in_pieces(cut(text, piece_sizes));
    PieceSource whole(text.empty() ? std::vector<std::string_view>{}
                                   : std::vector<std::string_view>{text});
    const std::vector<ReadLine> from_pieces = read_all(in_pieces, max_kept, text.size());
    const std::vector<ReadLine> from_whole = read_all(whole, max_kept, text.size());
    check(from_pieces == from_whole, "the lines depend on how the input is cut");
    check(from_whole == expected_lines(text, max_kept), "the lines differ from the line rule");
  }
  return 0;
}
