#pragma once
// What the sealed way carries to one device: the sender's address, device and identity keys
// beside the device's envelope, encrypted to the device's identity key under a fresh
// ephemeral key, so that the service never learns who sent it.

#include <expected>
#include <optional>

#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::client {

struct MittenteSigillato {
  protocol::IdentityAddress address;
  Uuid device;
  Key32 verifying{};
  const SecretKey32& dh_secret;
};

// A new ephemeral key per call: nothing is shared between devices or sends.
[[nodiscard]] std::expected<protocol::SealedEnvelope, protocol::ProtocolError> seal_content_for_device(
    const MittenteSigillato& sender, const protocol::Envelope& envelope,
    const std::optional<protocol::InitialMessage>& initial, const protocol::IdentityPublic& recipient);
// The same around any inner content (a group message, for one).
[[nodiscard]] std::expected<protocol::SealedEnvelope, protocol::ProtocolError> seal_inner_for_device(
    const MittenteSigillato& sender, protocol::Sigillato inner, const protocol::IdentityPublic& recipient);
// The content as the caller built it, sealed the same way.
[[nodiscard]] std::expected<protocol::SealedEnvelope, protocol::ProtocolError> seal_sealed_content(
    const protocol::SealedContent& content, const protocol::IdentityPublic& recipient);

}  // namespace qv::client
