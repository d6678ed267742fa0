#pragma once
// The ristretto255 group, for oblivious evaluations: elements as their 32-byte compressed
// encodings, scalars only in wiping types.

#include <optional>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto {

using RistrettoScalar = Secret<32>;

// The element of 64 uniform bytes.
Key32 ristretto_from_uniform(const Digest64& uniform);
bool ristretto_is_valid(const Key32& element);
// 64 bytes reduced modulo the group order.
RistrettoScalar ristretto_scalar_reduce(const Secret<64>& wide);
// A scalar drawn from 64 random bytes.
RistrettoScalar ristretto_scalar_random(RandomSource& random = system_random());
// None for the zero scalar.
std::optional<RistrettoScalar> ristretto_scalar_invert(const RistrettoScalar& scalar);
// None when the element is not a valid encoding or the product is the identity.
std::optional<Key32> ristretto_mul(const RistrettoScalar& scalar, const Key32& element);

}  // namespace qv::crypto
