#pragma once
// The gate that spaces out the checks of a contact's announced head.

#include <cstddef>
#include <cstdint>

#include "qv/client/chiavi.hpp"

namespace qv::client {

inline constexpr std::uint64_t kFinestraDelCancelloMs = 600'000;
inline constexpr std::size_t kVociDelCancello = 1024;

}  // namespace qv::client
