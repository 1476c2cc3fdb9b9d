// A membership index over the words of a WordStore. A word's slot comes from SipHash under a
// key drawn for this process, so no list, however it was written, can make its words share
// slots: building and every lookup take constant time on average whatever the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "siphash.hpp"
#include "word_store.hpp"

namespace Cinqlet {

class WordIndex {
 public:
  // Indexes every word of `words`; a repeated word is indexed once.
  WordIndex(const WordStore& words, SipKey key);

  // Whether `words`, the store this index was built from, holds `text` byte for byte.
  bool contains(const WordStore& words, std::string_view text) const {
    const std::uint64_t hash = siphash13(key_, text);
    for (std::size_t slot = hash & mask_; slots_[slot] != EMPTY; slot = (slot + 1) & mask_) {
      if (tag(slots_[slot]) == tag(hash) && words[index(slots_[slot])] == text) return true;
    }
    return false;
  }

 private:
  // Open addressing with linear probing, at most half full. A slot holds the high half of its
  // word's hash, so that a probe rarely needs to compare bytes, and the word's index plus one
  // in the low half; 0 when empty.
  static constexpr std::uint64_t EMPTY = 0;
  static std::uint32_t tag(std::uint64_t bits) { return static_cast<std::uint32_t>(bits >> 32); }
  static std::size_t index(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1u; }

  SipKey key_;
  std::vector<std::uint64_t> slots_;
  std::size_t mask_;
};

}  // namespace Cinqlet
