#pragma once
// Keys and addresses that the fuzz targets' fixtures and seeds share, all derived from names
// so that every run of a target sees the same ones.

#include <cstdint>
#include <string>
#include <string_view>

#include "qv/crypto/hash.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::fuzz {

inline SecretKey32 key_of(std::string_view name) { return SecretKey32(crypto::sha256(as_bytes(name))); }

inline protocol::IdentityKeyPair identity_of(std::string_view name) {
  const auto dh = crypto::sha256(as_bytes(std::string(name) + " dh"));
  return protocol::identity_keys_from_seeds(key_of(name).expose(), dh).value();
}

inline Uuid uuid_of(std::uint8_t n) {
  Uuid id;
  id.bytes.fill(n);
  id.bytes[6] = 0x40 | (n & 0x0f);
  id.bytes[8] = 0x80 | (n & 0x3f);
  return id;
}

inline protocol::IdentityAddress address_of(std::uint8_t n) { return {protocol::RealmId::public_realm(), uuid_of(n)}; }

}  // namespace qv::fuzz
