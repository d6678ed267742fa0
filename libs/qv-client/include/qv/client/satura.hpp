#pragma once
// Times and counts that stop at the largest value, or at zero, instead of wrapping.

#include <cstdint>
#include <limits>
#include <optional>

namespace qv::client {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

inline std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The time gone by since `then`; none when `then` lies ahead of `now`. A freshness check takes
// none as no record at all: a time noted while the clock ran ahead, then set right, would
// otherwise count as fresh for as long as the clock had run ahead.
inline std::optional<std::uint64_t> age_since(std::uint64_t now, std::uint64_t then) {
  if (then > now) return std::nullopt;
  return now - then;
}

inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a ? std::numeric_limits<std::uint64_t>::max() : a * b;
}

}  // namespace qv::client
