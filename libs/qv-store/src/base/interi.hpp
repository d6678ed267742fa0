#pragma once
// A count or a time as SQLite's signed integer: past its largest value, the largest value.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qv::store {

inline std::int64_t capped(std::uint64_t n) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace qv::store
