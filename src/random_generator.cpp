/*
 * Steps a 64-bit linear congruential state and scrambles the state before each step into a 32-bit
 * output, which `random_index` reduces to a range by rejection.
 */
#include "random_generator.hpp"

#include <string>

#include "failure.hpp"

namespace Cinqlet {

void RandomGenerator::seed(std::uint64_t initstate, std::uint64_t initseq) {
  state_ = 0;
  // An odd increment is needed for the state to run through all 2^64 values.
  inc_ = (initseq << 1) | 1;
  next_u32();
  state_ += initstate;
  next_u32();
}

std::uint32_t RandomGenerator::next_u32() {
  const std::uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + inc_;
  const auto x = static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27);
  const auto r = static_cast<std::uint32_t>(old >> 59);
  // Rotates `x` right by `r`; the mask turns a left shift by 32, undefined for this type, into 0
  // when `r` is 0.
  return (x >> r) | (x << ((0u - r) & 31));
}

std::int32_t random_index(RandomGenerator& generator, std::int32_t n) {
  if (n < 1) {
    throw Failure(FailureKind::ArgumentError, "Invalid bound for rand: " + std::to_string(n));
  }
  const auto bound = static_cast<std::uint32_t>(n);
  // Outputs at or above `limit` would favour the low indices; 0 when n divides 2^32.
  const std::uint32_t limit = 0u - ((0u - bound) % bound);
  // For n = 3, `limit` is 4294967295, so just that one output is drawn again.
  for (;;) {
    const std::uint32_t x = generator.next_u32();
    if (limit == 0 || x < limit) return static_cast<std::int32_t>(x % bound);
  }
}

}  // namespace Cinqlet
