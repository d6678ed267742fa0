#pragma once
// The store marker of an envelope half-way through its handling, as the send reads it.

#include <cstdint>
#include <optional>

#include "qv/client/chiavi.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::client {

// How far from now a stored marker's time may lie.
inline constexpr std::uint64_t kFreschezzaDellaBustaMs = 20'000;

std::optional<SegnoDellaBusta> parse_half_envelope_marker(ByteView bytes);

}  // namespace qv::client
