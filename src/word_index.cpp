#include "word_index.hpp"

#include <bit>

#include "failure.hpp"

namespace Cinqlet {
namespace {

// A power of two at least twice the number of words, so that a probe meets an empty slot soon.
std::size_t slot_count(std::size_t words) {
  // A slot holds a 32-bit index: more words than any list of this game has memory for, but
  // reported rather than wrapped around.
  if (words >= UINT32_MAX) throw Failure(FailureKind::Failure, "Too many words to index");
  return std::bit_ceil(2 * words + 1);
}

}  // namespace

WordIndex::WordIndex(const WordStore& words, SipKey key)
    : key_(key), slots_(slot_count(words.size()), 0), mask_(slots_.size() - 1) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    for (std::size_t slot = slot_of(word);; slot = (slot + 1) & mask_) {
      if (slots_[slot] == 0) {
        slots_[slot] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      if (words[slots_[slot] - 1] == word) break;
    }
  }
}

bool WordIndex::contains(const WordStore& words, std::string_view text) const {
  for (std::size_t slot = slot_of(text); slots_[slot] != 0; slot = (slot + 1) & mask_) {
    if (words[slots_[slot] - 1] == text) return true;
  }
  return false;
}

std::size_t WordIndex::slot_of(std::string_view text) const {
  return static_cast<std::size_t>(siphash13(key_, text)) & mask_;
}

}  // namespace Cinqlet
