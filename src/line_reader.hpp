// Splits a byte stream into lines: the line feed ends a line and is dropped together with one
// carriage return right before it; bytes that the end of input leaves unterminated form a last
// line, taken whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Cinqlet {

// Where the lines come from: standard input, or a test's chunks.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The bytes not yet consumed, fetching more when none are left; empty at the end of input.
  virtual std::string_view available() = 0;
  // Marks the first `count` bytes of `available()` as consumed.
  virtual void consume(std::size_t count) = 0;
};

struct Line {
  // The line's bytes, where they lie: in the source's buffer when the line came whole from one
  // read, else in the storage given to read_line. Valid until the next read from the source.
  std::string_view bytes;
  // The line was longer than the reader keeps: `bytes` holds only its beginning.
  bool truncated = false;
};

// Reads the next line from `source`, keeping at most `max_kept` of its bytes so that a line of
// any length costs bounded memory; a line gathered across reads is kept in `storage`. Returns no
// line when the input has ended with no byte pending.
std::optional<Line> read_line(ByteSource& source, std::size_t max_kept, std::string& storage);

}  // namespace Cinqlet
