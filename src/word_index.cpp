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
    : key_(key), slots_(slot_count(words.size()), EMPTY), mask_(slots_.size() - 1) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const std::uint64_t hash = siphash13(key_, word);
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      if (slots_[slot] == EMPTY) {
        slots_[slot] = (hash & ~std::uint64_t{UINT32_MAX}) | (i + 1);
        break;
      }
      if (tag(slots_[slot]) == tag(hash) && words[index(slots_[slot])] == word) break;
    }
  }
}

}  // namespace Cinqlet
