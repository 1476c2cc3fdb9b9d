#include "word_list_parser.hpp"

#include <bit>
#include <cstring>

#include "transliterate.hpp"
#include "utf8.hpp"

namespace Cinqlet {
namespace {

constexpr std::size_t MAX_CHARACTER_SIZE = 4;

// Word-at-a-time constants: one bit or one value in each of the eight bytes of a word.
constexpr std::uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
constexpr std::uint64_t LINE_FEEDS = 0x0A0A0A0A0A0A0A0AULL;

// The high bit of each byte of `word` that is zero, and no other bit.
std::uint64_t zero_bytes(std::uint64_t word) {
  return ~(((word & LOW_BITS) + LOW_BITS) | word | LOW_BITS);
}

// The high bit of each continuation byte (10xxxxxx) of `word`.
std::uint64_t continuation_bytes(std::uint64_t word) { return word & (~word << 1) & HIGH_BITS; }

// How many bytes have their high bit set in a word of high bits only. A multiplication adds the
// eight bytes up into the top one, where a population count might be a library call.
std::size_t count_high_bits(std::uint64_t high_bits) {
  return static_cast<std::size_t>(((high_bits >> 7) * 0x0101010101010101ULL) >> 56);
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

WordListParser::WordListParser(std::uint8_t word_length) : word_length_(word_length) {}

void WordListParser::feed(std::string_view chunk) {
  if (partial_size_ > 0) {
    // Finish the line that the previous chunk left open.
    const std::size_t end = chunk.find('\n');
    append_partial(chunk.substr(0, end));
    if (end == std::string_view::npos) return;
    chunk.remove_prefix(end + 1);
    if (partial_size_ <= max_stored()) consider(strip_carriage_return(partial_));
    partial_.clear();
    partial_size_ = 0;
  }

  // Most of a word list is lines too long or too short to keep, and each character has exactly
  // one byte that is no continuation byte: counting those bytes while looking for the line
  // feeds, eight bytes at a time, settles most lines without decoding them.
  const char* const bytes = chunk.data();
  std::size_t line_start = 0;
  std::size_t continuations = 0;
  std::size_t position = 0;
  for (; position + 8 <= chunk.size(); position += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + position, 8);
    std::uint64_t line_feeds = zero_bytes(word ^ LINE_FEEDS);
    std::uint64_t followers = continuation_bytes(word);
    for (; line_feeds != 0; line_feeds &= line_feeds - 1) {
      const std::size_t offset = static_cast<std::size_t>(std::countr_zero(line_feeds)) / 8;
      const std::uint64_t before = (std::uint64_t{1} << (8 * offset)) - 1;
      continuations += count_high_bits(followers & before);
      followers &= ~before;
      end_line(std::string_view(bytes + line_start, position + offset - line_start), continuations);
      line_start = position + offset + 1;
      continuations = 0;
    }
    continuations += count_high_bits(followers);
  }
  for (; position < chunk.size(); ++position) {
    if (bytes[position] == '\n') {
      end_line(std::string_view(bytes + line_start, position - line_start), continuations);
      line_start = position + 1;
      continuations = 0;
    } else if (is_continuation(bytes[position])) {
      ++continuations;
    }
  }
  append_partial(chunk.substr(line_start));
}

void WordListParser::finish() {
  if (partial_size_ > 0 && partial_size_ <= max_stored()) consider(partial_);
  partial_.clear();
  partial_size_ = 0;
}

std::size_t WordListParser::max_stored() const {
  // The longest line that can have word_length characters, and the carriage return of its end.
  return MAX_CHARACTER_SIZE * word_length_ + 1;
}

void WordListParser::append_partial(std::string_view bytes) {
  if (partial_.size() < max_stored()) partial_.append(bytes.substr(0, max_stored() - partial_.size()));
  partial_size_ += bytes.size();
}

std::string_view WordListParser::strip_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void WordListParser::end_line(std::string_view line, std::size_t continuations) {
  // A carriage return is no continuation byte: it leaves the count as it is.
  line = strip_carriage_return(line);
  if (line.size() - continuations > word_length_) return;
  consider(line);
}

void WordListParser::consider(std::string_view line) {
  if (line.size() < word_length_ || line.size() > MAX_CHARACTER_SIZE * word_length_) return;
  if (count_characters(line) != word_length_) return;
  words_.push_back(transliterate(line));
}

}  // namespace Cinqlet
