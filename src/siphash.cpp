#include "siphash.hpp"

#include <bit>
#include <cstddef>

namespace Cinqlet {
namespace {

// Reads up to 8 bytes as a little-endian number, whatever the processor's byte order.
std::uint64_t load_little_endian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

struct SipState {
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

}  // namespace

template <int C, int D>
std::uint64_t sip_hash(SipKey key, std::string_view bytes) {
  SipState state{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
                 key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  // The length's low byte tops the last block, so that inputs differing only by trailing zero
  // bytes differ.
  const std::uint64_t length_byte = static_cast<std::uint64_t>(bytes.size()) << 56;
  for (; bytes.size() >= 8; bytes.remove_prefix(8)) {
    state.compress<C>(load_little_endian(bytes.substr(0, 8)));
  }
  state.compress<C>(length_byte | load_little_endian(bytes));
  state.v2 ^= 0xFF;
  for (int i = 0; i < D; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

template std::uint64_t sip_hash<1, 3>(SipKey key, std::string_view bytes);
template std::uint64_t sip_hash<2, 4>(SipKey key, std::string_view bytes);

}  // namespace Cinqlet
