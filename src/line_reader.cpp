#include "line_reader.hpp"

#include <algorithm>

namespace Cinqlet {

std::optional<Line> read_line(ByteSource& source, std::size_t max_kept) {
  // One byte beyond `max_kept` is stored so that a line of max_kept bytes plus the carriage
  // return of its line end is still seen whole.
  const std::size_t max_stored = max_kept + 1;
  Line line;
  std::size_t length = 0;  // the whole line's length so far, stored or not
  char last = '\0';
  bool ended_by_line_feed = false;
  for (;;) {
    std::string_view chunk = source.available();
    if (chunk.empty()) break;
    const std::size_t end = chunk.find('\n');
    const std::string_view part = chunk.substr(0, end);
    if (line.bytes.size() < max_stored) {
      line.bytes.append(part.substr(0, max_stored - line.bytes.size()));
    }
    if (!part.empty()) last = part.back();
    length += part.size();
    if (end != std::string_view::npos) {
      source.consume(end + 1);
      ended_by_line_feed = true;
      break;
    }
    source.consume(chunk.size());
  }
  if (!ended_by_line_feed && length == 0) return std::nullopt;
  if (ended_by_line_feed && last == '\r') --length;
  if (length > max_kept) {
    line.bytes.resize(max_kept);
    line.truncated = true;
  } else {
    line.bytes.resize(length);
  }
  return line;
}

}  // namespace Cinqlet
