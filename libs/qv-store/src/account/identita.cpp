/*
 * Keeps the account's identity, its device id and a few related counters as values in the meta
 * table. The identity travels as JSON holding the address, username and two hex secrets; the key
 * pairs are rebuilt from those secrets on load. Saving an identity also makes sure a device id
 * exists, and loading either one before it is stored gives NoIdentity.
 */
#include "qv/store/account/identita.hpp"

#include <charconv>
#include <limits>

#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/stored_identity.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "base/decimale.hpp"

namespace qv::store {

namespace {

// An id that is present but does not parse is an error, so that a damaged value is not taken for a
// missing one.
Result<std::optional<Uuid>> stored_device_id(Store& store) {
  QV_TRY(auto value, meta_get(store, "device_id"));
  if (!value) return std::optional<Uuid>{};
  auto id = Uuid::parse(as_text(*value));
  if (!id) return std::unexpected(StoreError::cannot_open());
  return std::optional<Uuid>(*id);
}

}  // namespace

// Both secrets are turned to hex in secret buffers, and the resulting JSON is itself returned as
// SecretBytes.
Result<SecretBytes> stored_identity_encode(const protocol::IdentityAddress& address, std::string_view username,
                                           const SecretKey32& signing_seed, const SecretKey32& dh_secret) {
  const protocol::StoredIdentity stored{address, std::string(username), to_hex_secret(signing_seed.view()),
                                        to_hex_secret(dh_secret.view())};
  return protocol::stored_identity_to_json(stored);
}

// Undoes stored_identity_encode. Malformed JSON gives a serialization error, bad hex gives
// cannot_open, and secrets that yield no key pair pass on the protocol's own error.
Result<Identity> stored_identity_decode(ByteView json) {
  auto stored = protocol::stored_identity_from_json(json);
  if (!stored) return std::unexpected(StoreError::serialization_of_secret(stored.error().text()));
  auto seed = decode_hex_secret(stored->signing_seed);
  auto secret = decode_hex_secret(stored->dh_secret);
  if (!seed || !secret) return std::unexpected(StoreError::cannot_open());
  auto keys = protocol::identity_keys_from_seeds(*seed, *secret);
  if (!keys) return std::unexpected(StoreError(keys.error()));
  return Identity{stored->address, stored->username, std::move(*keys)};
}

Result<bool> identity_exists(Store& store) {
  QV_TRY(auto value, meta_get(store, "identity"));
  return value.has_value();
}

// The device id is drawn at random only on the first save; saving again with new keys keeps the
// one already stored.
Result<void> identity_save(Store& store, const protocol::IdentityAddress& address, std::string_view username,
                           const SecretKey32& signing_seed, const SecretKey32& dh_secret) {
  QV_TRY(auto json, stored_identity_encode(address, username, signing_seed, dh_secret));
  QV_TRY_VOID(meta_put(store, "identity", json));
  QV_TRY(auto existing, meta_get(store, "device_id"));
  if (existing) return {};
  return device_id_put(store, Uuid::random(store.random()));
}

Result<Identity> identity_load(Store& store) {
  QV_TRY(auto value, meta_get(store, "identity"));
  if (!value) return std::unexpected(StoreError(StoreError::Kind::NoIdentity));
  return stored_identity_decode(*value);
}

// Reads the row directly instead of through meta_get, because the caller wants the sealed bytes
// and not the opened value.
Result<std::optional<Bytes>> identity_seal(Store& store) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT v FROM meta WHERE k = 'identity'"));
  QV_TRY(bool row, stmt.step());
  if (!row) return std::optional<Bytes>{};
  QV_TRY(auto sealed, stmt.blob(0));
  return std::optional<Bytes>(std::move(sealed));
}

// Opens the same bytes it returns, so the identity and its sealed form come from a single read and
// cannot differ through a write in between.
Result<IdentitaSigillata> identity_load_sealed(Store& store) {
  QV_TRY(auto sealed, identity_seal(store));
  if (!sealed) return std::unexpected(StoreError(StoreError::Kind::NoIdentity));
  QV_TRY(auto value, open_sealed_blob(store.root_key(), *sealed));
  QV_TRY(auto identity, stored_identity_decode(value));
  return IdentitaSigillata{std::move(identity), std::move(*sealed)};
}

// A missing device id is reported as NoIdentity, the same error as a missing identity.
Result<Uuid> device_id_get(Store& store) {
  QV_TRY(auto id, stored_device_id(store));
  if (!id) return std::unexpected(StoreError(StoreError::Kind::NoIdentity));
  return *id;
}

Result<void> device_id_put(Store& store, const Uuid& id) { return meta_put(store, "device_id", as_bytes(id.text())); }

// A missing value and one that is not a decimal number both read as 0, so callers cannot tell them
// from a stored 0.
Result<std::uint64_t> meta_decimal_get(Store& store, std::string_view key) {
  QV_TRY(auto value, meta_get(store, key));
  if (!value) return std::uint64_t{0};
  return parse_decimal<std::uint64_t>(as_text(*value)).value_or(0);
}

// The value only goes up: with 7 stored, raising to 5 changes nothing and raising to 9 stores 9.
// Reading and comparing inside the write transaction keeps another writer from slipping in a
// higher value that this one would then lower.
Result<void> generazione_confermata_raise(Store& store, std::uint64_t generation) {
  return in_write_transaction(store, [generation](Store& s) -> Result<void> {
    QV_TRY(auto current, meta_decimal_get(s, "generazione_confermata"));
    if (current >= generation) return {};
    return meta_put(s, "generazione_confermata", as_bytes(std::to_string(generation)));
  });
}

Result<void> foglie_da_rifare_clear(Store& store) { return meta_delete(store, "foglie_da_rifare"); }

}  // namespace qv::store
