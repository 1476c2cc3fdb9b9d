#include "line_reader.hpp"

#include <algorithm>

namespace Cinqlet {

std::optional<Line> read_line(ByteSource& source, std::size_t max_kept, std::string& storage) {
  // Most lines lie whole within the bytes already read, where they can stay until the next read.
  const std::string_view first = source.available();
  if (first.empty()) return std::nullopt;
  if (const std::size_t end = first.find('\n'); end != std::string_view::npos) {
    std::string_view text = first.substr(0, end);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const bool truncated = text.size() > max_kept;
    if (truncated) text = text.substr(0, max_kept);
    source.consume(end + 1);
    return Line{text, truncated};
  }

  storage.clear();
  bool truncated = false;
  std::size_t length = 0;  // the whole line's length so far, stored or not
  char last = '\0';
  bool ended_by_line_feed = false;
  for (;;) {
    std::string_view chunk = source.available();
    if (chunk.empty()) break;
    const std::size_t end = chunk.find('\n');
    const std::string_view part = chunk.substr(0, end);
    if (storage.size() < max_kept) storage.append(part.substr(0, max_kept - storage.size()));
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
    storage.resize(max_kept);
    truncated = true;
  } else {
    storage.resize(length);
  }
  return Line{storage, truncated};
}

}  // namespace Cinqlet
