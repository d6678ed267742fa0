#pragma once
// The bounds of the number of people expected that the mark of a moved group keeps.

#include <cstdint>

namespace qv::client::gruppi {

inline constexpr std::uint32_t kMinimoDichiarati = 2;
inline constexpr std::uint32_t kMassimoDichiarati = 1024;

}  // namespace qv::client::gruppi
