#pragma once
// Whose work a signing in the account's name is: the re-entry's own, which the guard against
// signing during a re-entry lets through, or any other.

#include <cstdint>

namespace qv::client {

enum class Ambito : std::uint8_t { Altro, Rientro };

}  // namespace qv::client
