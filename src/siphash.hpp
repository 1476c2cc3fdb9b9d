// SipHash, the keyed hash made for tables whose keys come from outside: without the key, no
// one can choose inputs that collide.
#pragma once

#include <cstdint>
#include <string_view>

namespace Cinqlet {

struct SipKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

// SipHash-c-d of `bytes` under `key`: c rounds per 8-byte block, d to finish.
template <int C, int D>
std::uint64_t sip_hash(SipKey key, std::string_view bytes);

// The variant used for the word index: one round per block is plenty for a table lookup.
inline std::uint64_t siphash13(SipKey key, std::string_view bytes) {
  return sip_hash<1, 3>(key, bytes);
}

}  // namespace Cinqlet
