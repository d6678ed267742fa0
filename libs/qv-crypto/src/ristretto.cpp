#include "qv/crypto/ristretto.hpp"

#include <sodium/core.h>
#include <sodium/crypto_core_ristretto255.h>
#include <sodium/crypto_scalarmult_ristretto255.h>

#include "sodium_init.hpp"

namespace qv::crypto {

Key32 ristretto_from_uniform(const Digest64& uniform) {
  ensure_sodium();
  Key32 out{};
  crypto_core_ristretto255_from_hash(out.data(), uniform.data());
  return out;
}

bool ristretto_is_valid(const Key32& element) { return crypto_core_ristretto255_is_valid_point(element.data()) == 1; }

RistrettoScalar ristretto_scalar_reduce(const Secret<64>& wide) {
  RistrettoScalar out;
  crypto_core_ristretto255_scalar_reduce(out.data(), wide.data());
  return out;
}

RistrettoScalar ristretto_scalar_random(RandomSource& random) {
  Secret<64> wide;
  random.fill(wide.mut());
  return ristretto_scalar_reduce(wide);
}

std::optional<RistrettoScalar> ristretto_scalar_invert(const RistrettoScalar& scalar) {
  RistrettoScalar out;
  if (crypto_core_ristretto255_scalar_invert(out.data(), scalar.data()) != 0) return std::nullopt;
  return out;
}

std::optional<Key32> ristretto_mul(const RistrettoScalar& scalar, const Key32& element) {
  Key32 out{};
  if (crypto_scalarmult_ristretto255(out.data(), scalar.data(), element.data()) != 0) return std::nullopt;
  return out;
}

}  // namespace qv::crypto
