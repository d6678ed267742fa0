#pragma once
// The ristretto255 group (RFC 9496) as the PIN's oblivious evaluation uses it: elements from
// uniform bytes, scalars from wide random bytes, multiplication and inversion. Scalars are
// secrets and live in wiping buffers.

#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto {

// The element derivation of RFC 9496 over 64 uniform bytes.
Key32 ristretto_from_uniform(const Digest64& uniform);
bool ristretto_is_valid(const Key32& element);
// 64 bytes reduced modulo the group order.
SecretKey32 ristretto_scalar_reduce(const Secret<64>& wide);
// A scalar drawn from 64 random bytes.
SecretKey32 ristretto_scalar_random(RandomSource& random = system_random());
[[nodiscard]] std::expected<SecretKey32, CryptoError> ristretto_scalar_invert(const SecretKey32& scalar);
// InvalidKeyMaterial when the element does not decode or the product is the identity.
[[nodiscard]] std::expected<Key32, CryptoError> ristretto_mul(const SecretKey32& scalar, const Key32& element);

}  // namespace qv::crypto
