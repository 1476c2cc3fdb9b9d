#include "word_list_parser.hpp"

#include "transliterate.hpp"
#include "utf8.hpp"

namespace Cinqlet {
namespace {

constexpr std::size_t MAX_CHARACTER_SIZE = 4;

}  // namespace

WordListParser::WordListParser(std::uint8_t word_length) : word_length_(word_length) {}

void WordListParser::feed(std::string_view chunk) {
  // A line of the right length has word_length to 4 * word_length bytes, plus the carriage
  // return of its line end; longer lines need not be stored to be rejected.
  const std::size_t max_stored = MAX_CHARACTER_SIZE * word_length_ + 1;
  while (!chunk.empty()) {
    const std::size_t end = chunk.find('\n');
    const std::string_view part = chunk.substr(0, end);
    if (end == std::string_view::npos) {
      if (partial_.size() < max_stored) partial_.append(part.substr(0, max_stored - partial_.size()));
      partial_size_ += part.size();
      return;
    }
    chunk.remove_prefix(end + 1);
    std::string_view line = part;
    if (partial_size_ > 0) {
      if (partial_.size() < max_stored) partial_.append(part.substr(0, max_stored - partial_.size()));
      partial_size_ += part.size();
      line = partial_;
    }
    const bool too_long = partial_size_ > max_stored;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!too_long) consider(line);
    partial_.clear();
    partial_size_ = 0;
  }
}

void WordListParser::finish() {
  if (partial_size_ > 0 && partial_size_ <= MAX_CHARACTER_SIZE * word_length_) consider(partial_);
  partial_.clear();
  partial_size_ = 0;
}

void WordListParser::consider(std::string_view line) {
  // Each character takes one to four bytes, so most lines are settled by their size alone.
  if (line.size() < word_length_ || line.size() > MAX_CHARACTER_SIZE * word_length_) return;
  if (has_more_characters_than(line, word_length_)) return;
  if (count_characters(line) != word_length_) return;
  words_.push_back(transliterate(line));
}

}  // namespace Cinqlet
