#pragma once
// The account that owns this installation, this device's id and the device generations, all
// meta values under the root key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

struct Identity {
  protocol::IdentityAddress address;
  std::string username;
  protocol::IdentityKeyPair keys;
};

[[nodiscard]] Result<bool> identity_exists(Store& store);
// Also gives the device an id when it has none.
[[nodiscard]] Result<void> identity_save(Store& store, const protocol::IdentityAddress& address, std::string_view username,
                           const SecretKey32& signing_seed, const SecretKey32& dh_secret);
[[nodiscard]] Result<Identity> identity_load(Store& store);

// The identity with the sealed form it was read from. Every write of it, by this connection or
// another, seals it again under a fresh nonce: while the sealed form reads the same, so does
// the identity.
struct IdentitaSigillata {
  Identity identity;
  Bytes sigillo;
};
[[nodiscard]] Result<IdentitaSigillata> identity_load_sealed(Store& store);
// The sealed form as stored now; none without an identity.
[[nodiscard]] Result<std::optional<Bytes>> identity_seal(Store& store);

[[nodiscard]] Result<Uuid> device_id_get(Store& store);
[[nodiscard]] Result<void> device_id_put(Store& store, const Uuid& id);

// An unsigned decimal of 64 bits ("+" allowed in front); absent or anything else is 0.
[[nodiscard]] Result<std::uint64_t> meta_decimal_get(Store& store, std::string_view key);
// In a write transaction of its own; the stored value never decreases.
[[nodiscard]] Result<void> generazione_confermata_raise(Store& store, std::uint64_t generation);
[[nodiscard]] Result<void> foglie_da_rifare_clear(Store& store);

// The stored-identity form shared with the private account identity.
[[nodiscard]] Result<SecretBytes> stored_identity_encode(const protocol::IdentityAddress& address, std::string_view username,
                                           const SecretKey32& signing_seed, const SecretKey32& dh_secret);
[[nodiscard]] Result<Identity> stored_identity_decode(ByteView json);

}  // namespace qv::store
