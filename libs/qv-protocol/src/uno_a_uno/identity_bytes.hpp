#pragma once

#include <algorithm>
#include <array>

#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::protocol {

// The 64 bytes that transcripts carry: verifying key, then dh key.
inline std::array<std::uint8_t, 64> identity_bytes(const IdentityPublic& identity) {
  std::array<std::uint8_t, 64> out;
  std::ranges::copy(identity.verifying, out.begin());
  std::ranges::copy(identity.dh, out.begin() + 32);
  return out;
}

}  // namespace qv::protocol
