/*
 * Wraps libsodium's ristretto255 calls, with group elements as plain Key32 values and scalars held
 * in SecretKey32. Inversion and multiplication can fail, and both report that as
 * invalid_key_material.
 */
#include "qv/crypto/ristretto.hpp"

#include <sodium/crypto_core_ristretto255.h>
#include <sodium/crypto_scalarmult_ristretto255.h>

namespace qv::crypto {

Key32 ristretto_from_uniform(const Digest64& uniform) {
  Key32 out{};
  crypto_core_ristretto255_from_hash(out.data(), uniform.data());
  return out;
}

bool ristretto_is_valid(const Key32& element) { return crypto_core_ristretto255_is_valid_point(element.data()) == 1; }

SecretKey32 ristretto_scalar_reduce(const Secret<64>& wide) {
  SecretKey32 out;
  crypto_core_ristretto255_scalar_reduce(out.mut().data(), wide.data());
  return out;
}

SecretKey32 ristretto_scalar_random(RandomSource& random) {
  // 64 bytes, not 32: reducing a number far wider than the group order leaves only a negligible
  // bias in the scalar.
  Secret<64> wide;
  random.fill(wide.mut());
  return ristretto_scalar_reduce(wide);
}

std::expected<SecretKey32, CryptoError> ristretto_scalar_invert(const SecretKey32& scalar) {
  SecretKey32 out;
  // Zero has no inverse, so libsodium returns non-zero for it.
  if (crypto_core_ristretto255_scalar_invert(out.mut().data(), scalar.expose().data()) != 0) {
    return std::unexpected(CryptoError::invalid_key_material());
  }
  return out;
}

std::expected<Key32, CryptoError> ristretto_mul(const SecretKey32& scalar, const Key32& element) {
  Key32 out{};
  // The multiplication also fails when the product is the identity, as with a zero scalar.
  if (!ristretto_is_valid(element) ||
      crypto_scalarmult_ristretto255(out.data(), scalar.expose().data(), element.data()) != 0) {
    return std::unexpected(CryptoError::invalid_key_material());
  }
  return out;
}

}  // namespace qv::crypto
