#pragma once
// Device lists as the service serves them now: how long our own copy stays fresh.

#include <chrono>

#include "qv/client/chiavi.hpp"

namespace qv::client {

// A copy younger than this is served without asking the service, its signature checked again.
inline constexpr std::chrono::seconds kFreschezzaDelNostroElenco{60};

}  // namespace qv::client
