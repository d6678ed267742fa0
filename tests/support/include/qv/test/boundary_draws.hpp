#pragma once
// Seeded draws for generated records: numbers that often fall on a boundary and texts made of
// the characters a codec gets wrong, so that a generator meets the extremes of every width
// and every escape, and its cases come back the same on every run.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "qv/crypto/random.hpp"

namespace qv::test {

class BoundaryDraws {
 public:
  explicit BoundaryDraws(std::uint64_t seed) : rng_(seed) {}

  // Zero one time in eight, all ones of some width one in eight, else a random width.
  std::uint64_t u64() {
    auto b = rng_.array<8>();
    std::uint64_t v = 0;
    for (auto x : b) v = v << 8 | x;
    switch (v % 8) {
      case 0: return 0;
      case 1: return std::numeric_limits<std::uint64_t>::max() >> (v % 64);
      default: return v >> (v % 64);
    }
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(u64() % n); }
  bool flag() { return (u64() & 1) != 0; }

  // `pieces` of quotes, backslashes, control characters and multi-byte characters.
  std::string text(std::size_t pieces) {
    static const std::vector<std::string> kPieces = {"a", "Z", "\"", "\\", "/", "\t", "\n", "\x01", "\x1f",
                                                     "\x7f", "é", "€", "😀", " ", "{", "]", ":", ","};
    std::string out;
    for (; pieces > 0; --pieces) out += kPieces[below(kPieces.size())];
    return out;
  }

 protected:
  SeededRandom rng_;
};

}  // namespace qv::test
