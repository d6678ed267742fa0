#pragma once
// Ed25519 (RFC 8032) and X25519 (RFC 7748) primitives.

#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto {

// Ed25519 from a 32-byte seed.
Key32 ed25519_public_from_seed(const SecretKey32& seed);
Sig64 ed25519_sign(const SecretKey32& seed, ByteView message);

// X25519 of a secret (clamped at use) with the base point.
Key32 x25519_public(const SecretKey32& secret);
// Refuses an all-zero shared secret (a peer key of small order) with InvalidKeyMaterial.
std::expected<SecretKey32, CryptoError> x25519(const SecretKey32& secret, const Key32& peer);

}  // namespace qv::crypto
