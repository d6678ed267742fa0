#pragma once
// Fixed Ed25519 keys for tests.

#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::protocol::test {

struct TestKey {
  SecretKey32 seed;
  Key32 key;

  explicit TestKey(std::uint8_t n) : seed(filled(n)), key(crypto::ed25519_public_from_seed(seed)) {}

  // A public identity whose verifying key is this key.
  IdentityPublic identity(std::uint8_t dh = 0x99) const {
    IdentityPublic out{key, {}};
    out.dh.fill(dh);
    return out;
  }

  static std::array<std::uint8_t, 32> filled(std::uint8_t n) {
    std::array<std::uint8_t, 32> a;
    a.fill(n);
    return a;
  }
};

}  // namespace qv::protocol::test
