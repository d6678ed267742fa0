#include "qv/crypto/curve25519.hpp"

#include <sodium.h>

#include "sodium_init.hpp"

namespace qv::crypto {
namespace {

struct ExpandedSigningKey {
  Secret<crypto_sign_SECRETKEYBYTES> secret;
  Key32 public_key;
};

ExpandedSigningKey expand(const SecretKey32& seed) {
  ensure_sodium();
  ExpandedSigningKey key;
  crypto_sign_seed_keypair(key.public_key.data(), key.secret.data(), seed.data());
  return key;
}

}  // namespace

Key32 ed25519_public_from_seed(const SecretKey32& seed) { return expand(seed).public_key; }

Sig64 ed25519_sign(const SecretKey32& seed, ByteView message) {
  auto key = expand(seed);
  Sig64 sig;
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), key.secret.data());
  return sig;
}

Key32 x25519_public(const SecretKey32& secret) {
  ensure_sodium();
  Key32 out;
  crypto_scalarmult_curve25519_base(out.data(), secret.data());
  return out;
}

std::expected<SecretKey32, CryptoError> x25519(const SecretKey32& secret, const Key32& peer) {
  ensure_sodium();
  SecretKey32 shared;
  // libsodium refuses an all-zero result itself.
  if (crypto_scalarmult_curve25519(shared.data(), secret.data(), peer.data()) != 0) {
    return std::unexpected(CryptoError::invalid_key_material());
  }
  return shared;
}

}  // namespace qv::crypto
