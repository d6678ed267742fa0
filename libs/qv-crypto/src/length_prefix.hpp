#pragma once
// The 8-byte big-endian length that goes before each part of a multi-part hash.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qv::crypto {

// On the stack: a builder would allocate once per part.
inline std::array<std::uint8_t, 8> length_prefix(std::size_t size) {
  std::array<std::uint8_t, 8> length{};
  for (std::size_t i = 0; i < length.size(); ++i) {
    length[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> (56 - 8 * i));
  }
  return length;
}

}  // namespace qv::crypto
