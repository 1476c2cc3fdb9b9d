// Writes to standard output a word list crafted against a fixed, unkeyed hash: COUNT distinct
// lines of five printable ASCII bytes whose 64-bit FNV-1a hashes all fall in one bucket of a
// std::unordered_set reserved for COUNT entries (53201 buckets in libstdc++ for 50000). It
// stands for any list written against a hash whose key is known beforehand.
//
// usage: colliding_list [COUNT [BUCKETS]]     (defaults 50000 and 53201)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t FNV_OFFSET = 14695981039346656037ULL;
constexpr std::uint64_t FNV_PRIME = 1099511628211ULL;
constexpr unsigned char FIRST = 0x21;  // '!'
constexpr unsigned char LAST = 0x7E;   // '~'

std::uint64_t step(std::uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * FNV_PRIME;
}

// The lines that start with `first` and land in bucket 0, in lexicographic order.
std::vector<std::string> search(unsigned char first, std::uint64_t buckets, std::size_t wanted) {
  std::vector<std::string> found;
  const std::uint64_t h1 = step(FNV_OFFSET, first);
  for (unsigned b = FIRST; b <= LAST; ++b) {
    const std::uint64_t h2 = step(h1, static_cast<unsigned char>(b));
    for (unsigned c = FIRST; c <= LAST; ++c) {
      const std::uint64_t h3 = step(h2, static_cast<unsigned char>(c));
      for (unsigned d = FIRST; d <= LAST; ++d) {
        const std::uint64_t h4 = step(h3, static_cast<unsigned char>(d));
        for (unsigned e = FIRST; e <= LAST; ++e) {
          if (step(h4, static_cast<unsigned char>(e)) % buckets != 0) continue;
          found.push_back({static_cast<char>(first), static_cast<char>(b), static_cast<char>(c),
                           static_cast<char>(d), static_cast<char>(e)});
          if (found.size() == wanted) return found;
        }
      }
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50000;
  const std::uint64_t buckets = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 53201;
  // One search per first byte, side by side; the output takes them in order, so it is the same
  // at every run.
  std::vector<std::vector<std::string>> found(LAST - FIRST + 1);
  std::vector<std::thread> threads;
  for (unsigned first = FIRST; first <= LAST; ++first) {
    threads.emplace_back([&, first] {
      found[first - FIRST] = search(static_cast<unsigned char>(first), buckets, count);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::size_t written = 0;
  for (const std::vector<std::string>& lines : found) {
    for (const std::string& line : lines) {
      if (written == count) return 0;
      std::printf("%s\n", line.c_str());
      ++written;
    }
  }
  std::fprintf(stderr, "colliding_list: only %zu lines found\n", written);
  return written == count ? 0 : 1;
}
