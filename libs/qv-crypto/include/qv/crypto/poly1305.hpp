#pragma once
// Poly1305 (RFC 8439) as sums over runs of 16-byte blocks that can be computed apart, in any
// order or on several threads at once, and joined: for a MAC whose input is ready in pieces
// at different times.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "qv/crypto/bytes.hpp"

namespace qv::crypto {

class Poly1305 {
 public:
  // The polynomial of a run of blocks, before the key's second half is added.
  struct Sum {
    std::array<std::uint64_t, 3> limbs{};
  };

  explicit Poly1305(std::span<const std::uint8_t, 32> one_time_key);
  Poly1305(const Poly1305&) = delete;
  Poly1305& operator=(const Poly1305&) = delete;
  Poly1305(Poly1305&&) = default;
  Poly1305& operator=(Poly1305&&) = default;
  ~Poly1305();

  static constexpr std::uint64_t blocks_of(std::size_t bytes) { return (bytes + 15) / 16; }

  // The sum of `bytes` as 16-byte blocks, the last one padded with zeros: as the cipher's
  // MAC pads its parts.
  Sum sum(ByteView bytes) const;
  // The sum of `earlier`'s blocks followed by `later_blocks` more, whose own sum is `later`.
  Sum join(const Sum& earlier, const Sum& later, std::uint64_t later_blocks) const;
  std::array<std::uint8_t, 16> tag(const Sum& whole) const;

 private:
  // r, r², r³ and r⁴, in limbs of 44, 44 and 42 bits; then s.
  std::array<std::array<std::uint64_t, 3>, 4> powers_{};
  std::array<std::uint64_t, 2> s_{};
};

}  // namespace qv::crypto
