/*
 * Stores the account's public key, its private keys, its public identity and the heads of account
 * chains as values in meta. The public key under "chiave_account" is the reference for the rest:
 * the identity is accepted and returned only while its verifying key equals it, and replacing the
 * key drops a private key that no longer matches. Chain heads, one record for each address, pass
 * through catena_account_record_put, which refuses to go back to a lower number. The list of the
 * account's own acts follows a similar rule, by length.
 */
#include "qv/store/account/account.hpp"

#include "qv/crypto/signature.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/meta_json.hpp"

// The JSON form of a saved chain head: the hash goes through HashHex, and an absent identity is
// left out of the text instead of being written empty.
template <>
struct qv::protocol::json::Record<qv::store::TestaCatenaSalvata> {
  static constexpr std::string_view expecting = "struct TestaCatenaSalvata";
  static constexpr auto fields = Fields{
      field("numero", &qv::store::TestaCatenaSalvata::numero),
      field("hash", &qv::store::TestaCatenaSalvata::hash, with<HashHex>),
      field("identita", &qv::store::TestaCatenaSalvata::identita, omit_empty),
  };
};

namespace qv::store {

namespace {

// The record's name carries the index of the address in hex, not the address itself.
std::string catena_key(const Store& store, const protocol::IdentityAddress& address) {
  return "catena_account:" + peer_idx_of(store, protocol::address_to_text(address)).hex();
}

// The stored form is that of a whole identity, so the address and username are taken from the
// device's own one; if that does not load, nothing is written.
Result<void> store_identity_keys(Store& store, std::string_view key, const protocol::IdentityKeyPair& keys) {
  QV_TRY(auto own, identity_load(store));
  QV_TRY(auto json, stored_identity_encode(own.address, own.username, keys.signing_seed, keys.dh_secret));
  return meta_put(store, key, json);
}

}  // namespace

// Bytes that are not accepted as a verifying key read as none, not as an error.
Result<std::optional<Key32>> chiave_account_get(Store& store) {
  QV_TRY(auto value, meta_get(store, "chiave_account"));
  if (!value) return std::optional<Key32>{};
  auto key = crypto::verifying_key_from_bytes(*value);
  if (!key) return std::optional<Key32>{};
  return std::optional<Key32>(*key);
}

// Sets the key only the first time. Presence is judged on the raw value, so whatever is already
// stored under the name stays; chiave_account_put is the way to replace it.
Result<void> chiave_account_init(Store& store, const Key32& key) {
  QV_TRY(auto existing, meta_get(store, "chiave_account"));
  if (existing) return {};
  return meta_put(store, "chiave_account", key);
}

// Of the decoded identity only the keys are handed on. A value that does not decode is an error
// here, unlike in chiave_account_get, so a damaged private key is not mistaken for one that was
// never stored.
Result<std::optional<protocol::IdentityKeyPair>> load_account_private_key(Store& store) {
  QV_TRY(auto value, meta_get(store, "chiave_account_privata"));
  if (!value) return std::optional<protocol::IdentityKeyPair>{};
  QV_TRY(auto identity, stored_identity_decode(*value));
  return std::optional<protocol::IdentityKeyPair>(std::move(identity.keys));
}

Result<void> store_account_private_key(Store& store, const protocol::IdentityKeyPair& keys) {
  return store_identity_keys(store, "chiave_account_privata", keys);
}

// Goes under a name of its own, so the current private key is not touched.
Result<void> store_previous_account_key(Store& store, const protocol::IdentityKeyPair& keys) {
  return store_identity_keys(store, "chiave_account_precedente_da_ricifrare_v1", keys);
}

// Changes the key and brings what hangs on it into line. With the private key of A stored, putting
// key B deletes it, while putting A again keeps it. The identity is stored if it belongs to the
// new key; if it is missing or belongs to another, the stored one is deleted.
Result<void> chiave_account_put(Store& store, const Key32& key, const std::optional<protocol::IdentityPublic>& identity) {
  QV_TRY_VOID(meta_put(store, "chiave_account", key));
  QV_TRY(auto private_key, load_account_private_key(store));
  if (private_key && private_key->verifying != key)
    QV_TRY_VOID(store.connection().exec("DELETE FROM meta WHERE k = 'chiave_account_privata'"));
  if (identity && identity->verifying == key) return meta_put_json(store, "identita_account", *identity);
  return store.connection().exec("DELETE FROM meta WHERE k = 'identita_account'");
}

// False means that nothing was written, because there is no account key or the identity belongs to
// another one.
Result<bool> identita_account_put(Store& store, const protocol::IdentityPublic& identity) {
  QV_TRY(auto key, chiave_account_get(store));
  if (!key || *key != identity.verifying) return false;
  QV_TRY_VOID(meta_put_json(store, "identita_account", identity));
  return true;
}

Result<std::optional<protocol::IdentityPublic>> identita_account_get(Store& store) {
  QV_TRY(auto key, chiave_account_get(store));
  if (!key) return std::optional<protocol::IdentityPublic>{};
  return identita_account_get(store, *key);
}

// Compares again on reading, so an identity left from another key is not returned; the caller may
// pass a key it already holds and spare the lookup.
Result<std::optional<protocol::IdentityPublic>> identita_account_get(Store& store, const Key32& account_key) {
  QV_TRY(auto identity, meta_get_json<protocol::IdentityPublic>(store, "identita_account"));
  if (!identity || identity->verifying != account_key) return std::optional<protocol::IdentityPublic>{};
  return identity;
}

Result<std::optional<TestaCatenaSalvata>> catena_account_record_get(Store& store, std::string_view key) {
  return meta_get_json<TestaCatenaSalvata>(store, key);
}

Result<void> catena_account_record_put(Store& store, std::string_view key, const TestaCatena& head,
                                       const std::optional<protocol::IdentityPublic>& identity) {
  QV_TRY(auto stored, catena_account_record_get(store, key));
  // An older head is dropped silently, as a success. With number 7 stored, 6 changes nothing,
  // while 7 and 8 go on to be written.
  if (stored && head.numero < stored->numero) return {};
  TestaCatenaSalvata record{head.numero, head.hash, identity};
  // The same head arriving without an identity keeps the one already known. With 7 stored together
  // with an identity, 7 with the same hash keeps it; 8, or 7 with a different hash, is saved
  // without one.
  if (!identity && stored && stored->numero == head.numero && stored->hash == head.hash)
    record.identita = stored->identita;
  return meta_put_json(store, key, record);
}

Result<std::optional<TestaCatena>> catena_account_get(Store& store, const protocol::IdentityAddress& address) {
  QV_TRY(auto record, catena_account_record_get(store, catena_key(store, address)));
  if (!record) return std::optional<TestaCatena>{};
  return std::optional<TestaCatena>(TestaCatena{record->numero, record->hash});
}

// None stands both for an address without a record and for a record without an identity.
Result<std::optional<protocol::IdentityPublic>> catena_account_identita_get(Store& store,
                                                                           const protocol::IdentityAddress& address) {
  QV_TRY(auto record, catena_account_record_get(store, catena_key(store, address)));
  if (!record) return std::optional<protocol::IdentityPublic>{};
  return record->identita;
}

Result<void> catena_account_put(Store& store, const protocol::IdentityAddress& address, const TestaCatena& head,
                                const std::optional<protocol::IdentityPublic>& identity) {
  return catena_account_record_put(store, catena_key(store, address), head, identity);
}

// For callers that know just the head; an identity saved with that very head survives.
Result<void> catena_account_head_put(Store& store, const protocol::IdentityAddress& address, const TestaCatena& head) {
  return catena_account_record_put(store, catena_key(store, address), head, std::nullopt);
}

// A list that was never stored reads as empty, which lets catena_propria_atti_put compare lengths
// without a special case.
Result<std::vector<protocol::AttoCatena>> catena_propria_atti_get(Store& store) {
  QV_TRY(auto acts, meta_get_json<std::vector<protocol::AttoCatena>>(store, "catena_account_propria_atti"));
  return std::move(acts).value_or(std::vector<protocol::AttoCatena>{});
}

Result<void> catena_propria_atti_put(Store& store, const std::vector<protocol::AttoCatena>& acts) {
  QV_TRY(auto stored, catena_propria_atti_get(store));
  // Only the lengths are compared: over five stored acts a list of four is ignored, while one of
  // five or more replaces them whole.
  if (acts.size() < stored.size()) return {};
  return meta_put_json(store, "catena_account_propria_atti", acts);
}

}  // namespace qv::store
