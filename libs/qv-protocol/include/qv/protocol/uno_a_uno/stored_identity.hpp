#pragma once
// A whole private identity as it is kept sealed in the store: the address, the user name and
// both private seeds. The seeds are the hex texts themselves, held in text that wipes itself;
// the record is never printed or logged.

#include <string>
#include <string_view>
#include <tuple>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {

struct StoredIdentity {
  IdentityAddress address;
  std::string username;
  // The 32-byte Ed25519 seed in hex; the reader takes any text and leaves decoding to the loader.
  SecretString signing_seed;
  // The 32-byte X25519 private key in hex.
  SecretString dh_secret;
};

// Compact JSON, written into wiped storage.
SecretBytes stored_identity_to_json(const StoredIdentity& identity);
// Only white space may follow the record.
[[nodiscard]] json::Result<StoredIdentity> stored_identity_from_json(ByteView json);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<StoredIdentity> {
  static constexpr std::string_view expecting = "struct StoredIdentity";
  static constexpr auto fields = Fields{
      field("address", &StoredIdentity::address),
      field("username", &StoredIdentity::username),
      field("signing_seed", &StoredIdentity::signing_seed),
      field("dh_secret", &StoredIdentity::dh_secret),
  };
};

}  // namespace qv::protocol::json
