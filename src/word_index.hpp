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
  bool contains(const WordStore& words, std::string_view text) const;

 private:
  std::size_t slot_of(std::string_view text) const;

  SipKey key_;
  // Open addressing with linear probing, at most half full: each slot holds a word's index in
  // the store plus one, or 0 when empty.
  std::vector<std::uint32_t> slots_;
  std::size_t mask_;
};

}  // namespace Cinqlet
