#pragma once
// What the sealed way carries to one device: the sender's address, device and identity keys
// beside the device's envelope, encrypted to the device's identity key under a fresh
// ephemeral key, so that the service never learns who sent it.

#include <expected>
#include <optional>

#include "qv/client/invio.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::client {

// The same around any inner content (a group message, for one).
[[nodiscard]] std::expected<protocol::SealedEnvelope, protocol::ProtocolError> seal_inner_for_device(
    const MittenteSigillato& sender, protocol::Sigillato inner, const protocol::IdentityPublic& recipient);

}  // namespace qv::client
