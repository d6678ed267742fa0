#pragma once
// What binds an envelope's clear fields to its ciphertext, and the franking that lets a
// message be reported without the service reading it.

#include <cstdint>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"

namespace qv::protocol {

// Every clear field of the envelope, `payload` aside, each framed by its 8-byte length.
Bytes envelope_aad(const Envelope& envelope);

// The franking record of a body text under the session's franking key and a fresh nonce.
Franking make_franking(const SecretKey32& franking_key, const Key32& nonce, ByteView body_text,
                       std::uint64_t sent_at_ms);
// False without a nonce; compares in constant time.
bool verify_franking(const Franking& franking, const SecretKey32& franking_key, ByteView body_text);

}  // namespace qv::protocol
