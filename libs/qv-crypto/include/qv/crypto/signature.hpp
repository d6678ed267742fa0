#pragma once
// Ed25519 verifying keys and signatures, checked strictly: canonical scalar, no key or R
// of small order, and the equation without the cofactor.

#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"

namespace qv::crypto {

// The 32 bytes when they decode to a point that is not of small order.
[[nodiscard]] std::expected<Key32, CryptoError> verifying_key_from_bytes(ByteView bytes);

// InvalidKeyMaterial when the key does not decode, InvalidSignature for every other failure.
[[nodiscard]] std::expected<void, CryptoError> verify_signature(const Key32& key, ByteView message, const Sig64& signature);

}  // namespace qv::crypto
