#pragma once
// Opening of a sealed-sender delivery: only the recipient's identity Diffie-Hellman secret
// opens it, and the sender's claimed identity comes out of the encrypted content.

#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::protocol {

// The sealing key, from the shared secret over the ephemeral key then the recipient's key;
// the sending side derives it from the ephemeral secret and the recipient's identity key.
SecretKey32 sealed_sender_key(const SecretKey32& dh, const Key32& ephemeral, const Key32& recipient_public);

// The sender is returned as written: checking it is the receiving path's business.
[[nodiscard]] std::expected<SealedContent, ProtocolError> open_sealed_sender(const SecretKey32& recipient_secret,
                                                               const SealedEnvelope& sealed);

}  // namespace qv::protocol
