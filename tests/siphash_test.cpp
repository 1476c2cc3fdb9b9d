#include "siphash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace Cinqlet {
namespace {

// The key 00 01 ... 0F of the reference vectors.
constexpr SipKey REFERENCE_KEY{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};

// The message 00 01 ... of `length` bytes.
std::string reference_message(std::size_t length) {
  std::string message;
  for (std::size_t i = 0; i < length; ++i) message += static_cast<char>(i);
  return message;
}

TEST(SipHash, MatchesThePublishedSipHash24Vectors) {
  struct Case {
    std::size_t length;
    std::uint64_t want;
  };
  // Empty, one whole block, and the paper's 15-byte example (a block and a partial one).
  const Case cases[] = {
      {0, 0x726FDB47DD0E0E31ULL},
      {8, 0x93F5F5799A932462ULL},
      {15, 0xA129CA6149BE45E5ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((sip_hash<2, 4>(REFERENCE_KEY, reference_message(c.length))), c.want) << c.length;
  }
}

TEST(SipHash, DependsOnTheKeyAndOnEveryByte) {
  const std::string word = "table";
  const std::uint64_t hash = siphash13(REFERENCE_KEY, word);
  EXPECT_EQ(siphash13(REFERENCE_KEY, word), hash);
  EXPECT_NE(siphash13({REFERENCE_KEY.k0 ^ 1, REFERENCE_KEY.k1}, word), hash);
  EXPECT_NE(siphash13({REFERENCE_KEY.k0, REFERENCE_KEY.k1 ^ 1}, word), hash);
  EXPECT_NE(siphash13(REFERENCE_KEY, "tablf"), hash);
  // Trailing zero bytes change the length, which the last block carries.
  EXPECT_NE(siphash13(REFERENCE_KEY, std::string("table\0", 6)), hash);
}

}  // namespace
}  // namespace Cinqlet
