#include "word_list_parser.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "transliterate.hpp"
#include "utf8.hpp"

namespace Cinqlet {
namespace {

constexpr std::size_t MAX_CHARACTER_SIZE = 4;

#if defined(__SSE2__)
constexpr std::size_t BLOCK_SIZE = 64;

struct BlockMasks {
  std::uint64_t line_feeds;     // bit i: byte i is a line feed
  std::uint64_t continuations;  // bit i: byte i is a continuation byte (10xxxxxx)
};

// The number of set bits. std::popcount may be a library call on the baseline processor, which
// costs more here than the whole scan of a block.
std::size_t count_bits(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ULL;
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<std::size_t>((bits * 0x0101010101010101ULL) >> 56);
}

BlockMasks block_masks(const char* block) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  // Continuation bytes, 0x80 to 0xBF, are the signed bytes below -64.
  const __m128i above_continuations = _mm_set1_epi8(-64);
  BlockMasks masks{0, 0};
  for (std::size_t i = 0; i < BLOCK_SIZE / 16; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const auto line_feeds =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feed)));
    const auto continuations =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, above_continuations)));
    masks.line_feeds |= std::uint64_t{line_feeds} << (16 * i);
    masks.continuations |= std::uint64_t{continuations} << (16 * i);
  }
  return masks;
}
#endif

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

  // Each character has exactly one byte that is no continuation byte, so counting the
  // continuation bytes while looking for the line feeds settles most lines without decoding
  // them: one with more of the other bytes than a character each and a carriage return is too
  // long. Where the processor allows, 64 bytes are looked at in one go.
  const std::size_t most_leads = word_length_ + 1u;
  const char* const bytes = chunk.data();
  std::size_t line_start = 0;
  std::size_t continuations = 0;
  std::size_t position = 0;
#if defined(__SSE2__)
  for (; position + BLOCK_SIZE <= chunk.size(); position += BLOCK_SIZE) {
    auto [line_feeds, followers] = block_masks(bytes + position);
    for (; line_feeds != 0; line_feeds &= line_feeds - 1) {
      const auto offset = static_cast<std::size_t>(std::countr_zero(line_feeds));
      const std::uint64_t before = (std::uint64_t{1} << offset) - 1;
      // Most lines hold no more than two continuation bytes, counted in a few steps without a
      // branch, which the list's accents would make unpredictable; the full count is for the
      // others.
      const std::uint64_t ours = followers & before;
      const std::uint64_t less_one = ours & (ours - 1);
      const std::uint64_t less_two = less_one & (less_one - 1);
      continuations += less_two == 0 ? (ours != 0) + (less_one != 0) : count_bits(ours);
      followers &= ~before;
      const std::size_t length = position + offset - line_start;
      if (length - continuations <= most_leads) {
        end_line(std::string_view(bytes + line_start, length), continuations);
      }
      line_start = position + offset + 1;
      continuations = 0;
    }
    continuations += count_bits(followers);
  }
#endif
  for (; position < chunk.size(); ++position) {
    if (bytes[position] == '\n') {
      const std::size_t length = position - line_start;
      if (length - continuations <= most_leads) {
        end_line(std::string_view(bytes + line_start, length), continuations);
      }
      line_start = position + 1;
      continuations = 0;
    } else if (is_continuation_byte(bytes[position])) {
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
  if (partial_.size() < max_stored())
    partial_.append(bytes.substr(0, max_stored() - partial_.size()));
  partial_size_ += bytes.size();
}

std::string_view WordListParser::strip_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void WordListParser::end_line(std::string_view line, std::size_t continuations) {
  line = strip_carriage_return(line);
  if (line.size() - continuations > word_length_) return;
  consider(line);
}

void WordListParser::consider(std::string_view line) {
  if (line.size() < word_length_ || line.size() > MAX_CHARACTER_SIZE * word_length_) return;
  // ASCII has a character per byte, and transliteration leaves it as it is.
  if (std::all_of(line.begin(), line.end(), [](char byte) { return byte >= 0; })) {
    if (line.size() == word_length_) words_.push_back(line);
    return;
  }
  transliterated_.clear();
  if (transliterate_to(line, transliterated_) == word_length_) words_.push_back(transliterated_);
}

}  // namespace Cinqlet
