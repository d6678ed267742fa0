#pragma once
// Reed-Solomon error correction over GF(256) with the field polynomial 0x11D.

#include <cstdint>
#include <span>
#include <vector>

namespace qv::regole::detail {

// The generator whose roots are alpha^0 to alpha^(degree - 1), leading term left out,
// highest power first.
std::vector<std::uint8_t> reed_solomon_divisor(std::size_t degree);
// The remainder of the data, shifted up by the divisor's degree, by the divisor.
std::vector<std::uint8_t> reed_solomon_remainder(std::span<const std::uint8_t> data, std::span<const std::uint8_t> divisor);

}  // namespace qv::regole::detail
