#include "random_generator.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "failure.hpp"

namespace Cinqlet {
namespace {

TEST(RandomGenerator, MatchesThePublishedPcg32Outputs) {
  RandomGenerator generator(42, 54);
  const std::uint32_t want[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330,
                                0x83d2f293, 0xbfa4784b, 0xcbed606e};
  for (const std::uint32_t value : want) EXPECT_EQ(generator.next_u32(), value);
}

TEST(RandomGenerator, KeepsTheIncrementOdd) {
  EXPECT_EQ(RandomGenerator(0, 0).inc(), 1u);
  EXPECT_EQ(RandomGenerator(0, 0x8000000000000000ULL).inc(), 1u);
  EXPECT_EQ(RandomGenerator(0, 3).inc(), 7u);
}

// The output that comes next from a copy of `generator`.
std::uint32_t peek(const RandomGenerator& generator) {
  RandomGenerator copy = generator;
  return copy.next_u32();
}

// A generator whose next output is `wanted`, found by stepping a seeded one.
RandomGenerator generator_before(bool (*wanted)(std::uint32_t)) {
  RandomGenerator generator(7, 11);
  while (!wanted(peek(generator))) generator.next_u32();
  return generator;
}

TEST(RandomIndex, OfOneIsZeroAndCostsOneStep) {
  RandomGenerator generator(1, 2);
  RandomGenerator reference = generator;
  EXPECT_EQ(random_index(generator, 1), 0);
  reference.next_u32();
  EXPECT_EQ(generator.state(), reference.state());
}

TEST(RandomIndex, PowerOfTwoRejectsNothing) {
  // 2^31 divides 2^32: even the largest output is taken.
  RandomGenerator generator = generator_before([](std::uint32_t x) { return x >= 0xF0000000u; });
  const std::uint32_t next = peek(generator);
  RandomGenerator reference = generator;
  EXPECT_EQ(random_index(generator, 1 << 30), static_cast<std::int32_t>(next % (1u << 30)));
  reference.next_u32();
  EXPECT_EQ(generator.state(), reference.state());
}

constexpr std::uint64_t MULTIPLIER = 6364136223846793005ULL;

// A generator whose state after seeding is exactly `state`: seeding leaves
// (inc + initstate) * MULTIPLIER + inc, and the odd multiplier is invertible modulo 2^64.
RandomGenerator generator_in_state(std::uint64_t state) {
  std::uint64_t inverse = MULTIPLIER;  // Newton's iteration doubles the correct low bits
  for (int i = 0; i < 5; ++i) inverse *= 2 - MULTIPLIER * inverse;
  const std::uint64_t inc = 1;  // initseq 0
  const std::uint64_t initstate = (state - inc) * inverse - inc;
  RandomGenerator generator(initstate, 0);
  EXPECT_EQ(generator.state(), state);
  return generator;
}

// A state whose next output is 0xFFFFFFFF: bits 27 to 58 of state ^ (state >> 18) all set.
std::uint64_t state_before_all_ones() {
  std::uint64_t state = 0;
  for (int bit = 58; bit >= 27; --bit) {
    const std::uint64_t above = bit + 18 < 64 ? (state >> (bit + 18)) & 1 : 0;
    state |= (1 ^ above) << bit;
  }
  return state;
}

TEST(RandomIndex, RejectsOnlyTheTopOutputForThree) {
  RandomGenerator generator = generator_in_state(state_before_all_ones());
  ASSERT_EQ(peek(generator), 0xFFFFFFFFu);
  RandomGenerator reference = generator;
  reference.next_u32();
  const std::uint32_t second = reference.next_u32();
  EXPECT_EQ(random_index(generator, 3), static_cast<std::int32_t>(second % 3));
  EXPECT_EQ(generator.state(), reference.state());

  // The same output is taken for a bound that divides 2^32.
  RandomGenerator again = generator_in_state(state_before_all_ones());
  EXPECT_EQ(random_index(again, 4), 3);
}

TEST(RandomIndex, IsUniformForThree) {
  RandomGenerator generator(2026, 12);
  std::array<int, 3> counts{};
  constexpr int DRAWS = 300000;
  for (int i = 0; i < DRAWS; ++i) ++counts[static_cast<std::size_t>(random_index(generator, 3))];
  for (const int count : counts) EXPECT_NEAR(count, DRAWS / 3, DRAWS / 100);
}

TEST(RandomIndex, RejectsABoundBelowOne) {
  RandomGenerator generator(1, 2);
  for (const std::int32_t n : {0, -1, -2147483647 - 1}) {
    try {
      random_index(generator, n);
      ADD_FAILURE() << "no failure for " << n;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::ArgumentError);
      EXPECT_EQ(failure.message(), "Invalid bound for rand: " + std::to_string(n));
    }
  }
}

}  // namespace
}  // namespace Cinqlet
