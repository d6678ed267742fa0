/*
 * Stores two kinds of text in sealed form: a device list per peer and the last policy held for a
 * realm. Device lists are sealed under the peer's own scope key and found by an index derived from
 * the address, while policies use the store's root key and the plain realm text. Both reads go
 * through sealed_row and then open_text, and both yield none when no row exists.
 */
#include "qv/store/account/elenchi_dispositivi.hpp"

#include "qv/protocol/comune/utf8.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {

namespace {

using Text = std::optional<std::string>;

// The query must take one parameter and select the sealed blob as column 0.
Result<std::optional<Bytes>> sealed_row(Store& store, std::string_view sql, const ChiaveDelleRighe& key) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  stmt.bind(1, key);
  QV_TRY(bool row, stmt.step());
  if (!row) return std::optional<Bytes>{};
  QV_TRY(auto sealed, stmt.blob(0));
  return std::optional<Bytes>(std::move(sealed));
}

// Bytes that open but are not valid UTF-8 fail with cannot_open, so callers never get malformed
// text.
Result<std::string> open_text(const Key32& key, ByteView sealed) {
  QV_TRY(auto plain, open_sealed_blob(key, sealed));
  if (!protocol::is_utf8(ByteView(plain))) return std::unexpected(StoreError::cannot_open());
  return std::string(as_text(plain));
}

}  // namespace

Result<Text> get_device_list(Store& store, const protocol::IdentityAddress& address) {
  auto text = protocol::address_to_text(address);
  QV_TRY(auto sealed, sealed_row(store, "SELECT sealed FROM device_lists WHERE peer_idx = ?1", peer_idx_of(store, text)));
  if (!sealed) return Text{};
  // Looks the key up without creating it: a row whose peer key is gone reads as no list, not as an
  // error.
  QV_TRY(auto key, scope_key_get(store, KeyScope::peer(text)));
  if (!key) return Text{};
  QV_TRY(auto list, open_text(key->expose(), *sealed));
  return Text(std::move(list));
}

// The list must be UTF-8, since get_device_list refuses anything else.
Result<void> put_device_list(Store& store, const protocol::IdentityAddress& address, ByteView list) {
  auto text = protocol::address_to_text(address);
  QV_TRY(auto key, scope_key_get_or_create(store, KeyScope::peer(text)));
  auto sealed = seal_blob(key.expose(), list, store.random());
  QV_TRY(auto stmt, store.connection().prepare("INSERT OR REPLACE INTO device_lists (peer_idx, sealed) VALUES (?1, ?2)"));
  stmt.bind_all(peer_idx_of(store, text), sealed);
  return stmt.run();
}

Result<Text> get_seen_policy(Store& store, std::string_view realm_text) {
  QV_TRY(auto sealed, sealed_row(store, "SELECT sealed FROM seen_policies WHERE realm = ?1", realm_text));
  if (!sealed) return Text{};
  QV_TRY(auto policy, open_text(store.root_key(), *sealed));
  return Text(std::move(policy));
}

Result<void> put_seen_policy(Store& store, std::string_view realm_text, ByteView policy) {
  auto sealed = seal_blob(store.root_key(), policy, store.random());
  QV_TRY(auto stmt, store.connection().prepare("INSERT OR REPLACE INTO seen_policies (realm, sealed) VALUES (?1, ?2)"));
  stmt.bind_all(realm_text, sealed);
  return stmt.run();
}

}  // namespace qv::store
