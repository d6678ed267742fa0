#pragma once
// The account's identity keys: an Ed25519 signing key from its seed and an X25519 secret.

#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/error.hpp"

namespace qv::protocol {

struct IdentityKeyPair {
  crypto::SigningSeed signing_seed;
  Key32 verifying{};
  // Stored as given; clamped at each use.
  SecretKey32 dh_secret;
};

// What a transcript carries of an identity: these 64 bytes in this order.
struct IdentityPublic {
  Key32 verifying{};
  Key32 dh{};

  bool operator==(const IdentityPublic&) const = default;
};

// Crypto(InvalidLength) when either input is not 32 bytes, the seed checked first.
[[nodiscard]] std::expected<IdentityKeyPair, ProtocolError> identity_keys_from_seeds(ByteView ed25519_seed,
                                                                      ByteView x25519_secret);
IdentityPublic identity_public_keys(const IdentityKeyPair& keys);

}  // namespace qv::protocol
