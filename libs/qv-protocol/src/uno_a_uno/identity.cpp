/*
 * Turns two 32-byte secrets into an identity key pair, one half for signing and one for
 * Diffie-Hellman, and derives the public half from it.
 */
#include "qv/protocol/uno_a_uno/identity.hpp"

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/keys.hpp"

namespace qv::protocol {

std::expected<IdentityKeyPair, ProtocolError> identity_keys_from_seeds(ByteView ed25519_seed,
                                                                      ByteView x25519_secret) {
  // Must come first: the fixed-size span below takes 32 bytes from the pointer whatever the view's
  // length.
  if (ed25519_seed.size() != 32) return std::unexpected(CryptoError::invalid_length(32, ed25519_seed.size()));
  IdentityKeyPair keys;
  keys.signing_seed = SecretKey32(std::span<const std::uint8_t, 32>(ed25519_seed.data(), 32));
  keys.verifying = crypto::ed25519_public_from_seed(keys.signing_seed);
  QV_TRY(auto secret, crypto::key32_from_slice(x25519_secret));
  keys.dh_secret = SecretKey32(secret);
  // keys.dh_secret holds the secret by now, so the plain array need not outlive this step.
  secure_wipe(secret.data(), secret.size());
  return keys;
}

IdentityPublic identity_public_keys(const IdentityKeyPair& keys) {
  return {keys.verifying, crypto::x25519_public(keys.dh_secret)};
}

}  // namespace qv::protocol
