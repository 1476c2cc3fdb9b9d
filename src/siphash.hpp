// SipHash, the keyed hash made for tables whose keys come from outside: without the key, no
// one can choose inputs that collide. Defined here, in full, so that a table's lookup can
// inline it: the word index hashes every typed line of the right length.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Cinqlet {

struct SipKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

namespace siphash_detail {

// Eight bytes as a little-endian number, whatever the processor's byte order.
inline std::uint64_t load_block(const char* bytes) {
  std::uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, bytes, sizeof value);
  } else {
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

// The last 0 to 7 bytes, little-endian, with the length's low byte on top.
inline std::uint64_t last_block(const char* bytes, std::size_t left, std::size_t length) {
  std::uint64_t value = static_cast<std::uint64_t>(length) << 56;
  for (std::size_t i = 0; i < left; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return value;
}

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  template <int ROUNDS>
  void compress(std::uint64_t block) {
    v3 ^= block;
    for (int i = 0; i < ROUNDS; ++i) round();
    v0 ^= block;
  }
};

}  // namespace siphash_detail

// SipHash-c-d of `bytes` under `key`: c rounds per 8-byte block, d to finish.
template <int C, int D>
std::uint64_t sip_hash(SipKey key, std::string_view bytes) {
  siphash_detail::State state{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
                              key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  const char* block = bytes.data();
  const char* const end = block + (bytes.size() & ~std::size_t{7});
  for (; block != end; block += 8) state.compress<C>(siphash_detail::load_block(block));
  state.compress<C>(siphash_detail::last_block(block, bytes.size() & 7, bytes.size()));
  state.v2 ^= 0xFF;
  for (int i = 0; i < D; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

// The variant for the word index: one round per block is plenty for a table lookup.
inline std::uint64_t siphash13(SipKey key, std::string_view bytes) {
  return sip_hash<1, 3>(key, bytes);
}

}  // namespace Cinqlet
