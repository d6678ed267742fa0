#pragma once
// The features a message body uses, as bits of a capability mask, and the one without which
// it cannot be shown.

#include <cstdint>
#include <optional>

#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::protocol {

// The number of a capability that is none of the known bits.
inline constexpr unsigned kUnknownCapabilityIndex = 35;

std::uint64_t body_capabilities(const MessageBody& body);
std::optional<std::uint64_t> required_capability_of(const MessageBody& body);
unsigned capability_index(std::uint64_t capability);

}  // namespace qv::protocol
