// PCG32: the permuted congruential generator with 64-bit state and the XSH-RR output.
#pragma once

#include <cstdint>

namespace Cinqlet {

class RandomGenerator {
 public:
  RandomGenerator() = default;
  RandomGenerator(std::uint64_t initstate, std::uint64_t initseq) { seed(initstate, initseq); }

  void seed(std::uint64_t initstate, std::uint64_t initseq);
  std::uint32_t next_u32();

  std::uint64_t state() const { return state_; }
  std::uint64_t inc() const { return inc_; }

 private:
  std::uint64_t state_ = 0;
  std::uint64_t inc_ = 1;
};

// A uniform index from 0 to n - 1 drawn from `generator`; throws the invalid-argument failure
// "Invalid bound for rand: N" when n < 1.
std::int32_t random_index(RandomGenerator& generator, std::int32_t n);

}  // namespace Cinqlet
