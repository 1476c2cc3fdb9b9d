#include "word_list_parser.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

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

// 64 bytes of the list: where its line feeds stand, and how many lead bytes (those that are
// neither a continuation byte nor a line feed: one per character) it holds up to each byte.
struct Block {
  std::uint64_t line_feeds;                            // bit i: byte i is a line feed
  alignas(16) std::uint8_t leads_through[BLOCK_SIZE];  // the lead bytes among bytes 0 to i
};

void scan_block(const char* bytes, Block& block) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  // Continuation bytes, 0x80 to 0xBF, are the signed bytes below -64.
  const __m128i above_continuations = _mm_set1_epi8(-64);
  const __m128i one = _mm_set1_epi8(1);
  __m128i earlier = _mm_setzero_si128();  // in every byte: the lead bytes of the earlier lanes
  block.line_feeds = 0;
  for (std::size_t lane = 0; lane < BLOCK_SIZE / 16; ++lane) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * lane));
    const __m128i is_line_feed = _mm_cmpeq_epi8(chunk, line_feed);
    const __m128i not_lead = _mm_or_si128(is_line_feed, _mm_cmplt_epi8(chunk, above_continuations));
    // 1 for each lead byte, summed from the lane's first byte in four shifted additions.
    __m128i sums = _mm_andnot_si128(not_lead, one);
    sums = _mm_add_epi8(sums, _mm_slli_si128(sums, 1));
    sums = _mm_add_epi8(sums, _mm_slli_si128(sums, 2));
    sums = _mm_add_epi8(sums, _mm_slli_si128(sums, 4));
    sums = _mm_add_epi8(sums, _mm_slli_si128(sums, 8));
    sums = _mm_add_epi8(sums, earlier);
    _mm_store_si128(reinterpret_cast<__m128i*>(block.leads_through + 16 * lane), sums);
    // The lane's last sum, spread over every byte for the next lane.
    earlier = _mm_unpackhi_epi8(sums, sums);
    earlier = _mm_shufflehi_epi16(earlier, 0xFF);
    earlier = _mm_unpackhi_epi64(earlier, earlier);
    const auto line_feeds = static_cast<std::uint32_t>(_mm_movemask_epi8(is_line_feed));
    block.line_feeds |= std::uint64_t{line_feeds} << (16 * lane);
  }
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

  // Each character has exactly one byte that is no continuation byte, so counting those lead
  // bytes while looking for the line feeds settles most lines without decoding them: one with
  // more of them than a character each and a carriage return is too long. Where the processor
  // allows, 64 bytes are looked at in one go.
  const std::size_t most_leads = word_length_ + 1u;
  const char* const bytes = chunk.data();
  std::size_t line_start = 0;
  std::size_t leads = 0;  // the lead bytes of the current line before the block looked at
  std::size_t position = 0;
#if defined(__SSE2__)
  Block block;
  for (; position + BLOCK_SIZE <= chunk.size(); position += BLOCK_SIZE) {
    scan_block(bytes + position, block);
    std::size_t counted = 0;  // the lead bytes of this block before the current line
    for (std::uint64_t line_feeds = block.line_feeds; line_feeds != 0;
         line_feeds &= line_feeds - 1) {
      const auto offset = static_cast<std::size_t>(std::countr_zero(line_feeds));
      const std::size_t through = block.leads_through[offset];
      const std::size_t line_leads = leads + through - counted;
      if (line_leads <= most_leads) {
        end_line(std::string_view(bytes + line_start, position + offset - line_start), line_leads);
      }
      counted = through;
      leads = 0;
      line_start = position + offset + 1;
    }
    leads += block.leads_through[BLOCK_SIZE - 1] - counted;
  }
#endif
  for (; position < chunk.size(); ++position) {
    if (bytes[position] == '\n') {
      if (leads <= most_leads)
        end_line(std::string_view(bytes + line_start, position - line_start), leads);
      line_start = position + 1;
      leads = 0;
    } else if (!is_continuation_byte(bytes[position])) {
      ++leads;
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

void WordListParser::end_line(std::string_view line, std::size_t leads) {
  // A carriage return at the end is a lead byte of its own.
  const std::string_view text = strip_carriage_return(line);
  if (leads - (line.size() - text.size()) > word_length_) return;
  consider(text);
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
