#pragma once
// Whether an envelope of a peer is half-way through its handling: held by the receiving path
// right now, or marked in the store while it was handled. A send retries while it is.

#include <cstdint>
#include <optional>
#include <string>

#include "qv/client/chiavi/guardie_in_volo.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client {

struct Engine;

// How far from now a stored marker's time may lie.
inline constexpr std::uint64_t kFreschezzaDellaBustaMs = 20'000;

// The store marker of a delivery being opened, as the opening writes it.
struct SegnoDellaBusta {
  std::uint64_t at_ms = 0;
  // Of the delivery that wrote it: only that delivery removes it.
  std::string token;
  std::string address;

  bool operator==(const SegnoDellaBusta&) const = default;
};

// The id is the sending device's: a delivery from (address, device) is being opened in this engine.
bool envelope_in_progress(GuardieInVolo& guards, const protocol::IdentityAddress& address, const Uuid& id);
// Three lines: a decimal time, the token, and the address text, which holds whatever follows.
std::string half_envelope_marker_text(const SegnoDellaBusta& segno);
std::optional<SegnoDellaBusta> parse_half_envelope_marker(ByteView bytes);
// Every failure gives false, so that a send stops retrying when nothing proves the envelope
// is in progress.
bool half_envelope_marker_fresh(Engine& engine, const protocol::IdentityAddress& address, const Uuid& id);

}  // namespace qv::client
