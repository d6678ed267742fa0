/*
 * Stores one sealed session for each peer and device, as a head row in sessions and an optional
 * row of keys in session_kem_keys. Writers seal both parts under the peer's scope key, and readers
 * append the opened keys to the opened head to get the whole form back. A head and its keys have
 * to match, so a full write and a prune each change both tables in one transaction, while
 * session_put_head touches the head only where a keys row already exists.
 */
#include "qv/store/account/sessions.hpp"

#include <algorithm>

#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {

namespace {

// On the path of a new contact's first message: prepared ahead when a session starts.
const SqlAnticipata kLeggiLaSessione{
    "SELECT s.sealed, k.sealed FROM sessions s\n"
    "LEFT JOIN session_kem_keys k ON k.peer_idx = s.peer_idx AND k.device_id = s.device_id\n"
    "WHERE s.peer_idx = ?1 AND s.device_id = ?2"};
const SqlAnticipata kScriviLeChiaviKem{
    "INSERT INTO session_kem_keys (peer_idx, device_id, sealed) VALUES (?1, ?2, ?3)\n"
    "ON CONFLICT (peer_idx, device_id) DO UPDATE SET sealed = excluded.sealed"};

// The row key that both tables share. Lookups match only if the address and the device id go
// through the same text forms as in pair_of.
struct Pair {
  IndiceCieco peer_idx;
  std::string device_id;
};

Pair pair_of(const Store& store, const protocol::IdentityAddress& peer, const Uuid& device_id) {
  return {peer_idx_of(store, protocol::address_to_text(peer)), device_id.text()};
}

// One row copied out of the prune query, so that its statement is finished before any rewriting
// starts. sealed_keys is empty when the join finds no keys row.
struct StoredSession {
  std::optional<IndiceCieco> peer_idx;
  std::string device_id;
  Bytes sealed;
  std::optional<Bytes> sealed_keys;
};

// The head and, when the session keeps its keys apart, the keys after it: the whole stored form.
Result<SecretBytes> opened_parts(const BlobKeys& keys, ByteView head, const std::optional<Bytes>& kem_keys) {
  // The parts are sealed separately, so each is opened by itself and the keys go after the head. A
  // head of 100 bytes and keys of 40 come back as 140 bytes, with no marker between them.
  QV_TRY(auto plain, open_sealed_blob(keys, head));
  if (kem_keys) {
    QV_TRY(auto tail, open_sealed_blob(keys, *kem_keys));
    append_secret(plain, tail);
  }
  return plain;
}

Result<void> head_put(Store& store, const Pair& pair, ByteView sealed, std::int64_t now_ms) {
  // An update in place: a replace deletes the row and its index entry, then inserts both again.
  {
    QV_TRY(auto stmt, store.connection().prepare(
                          "UPDATE sessions SET sealed = ?3, updated_at_ms = ?4 WHERE peer_idx = ?1 AND device_id = ?2"));
    stmt.bind_all(pair.peer_idx, pair.device_id, sealed, now_ms);
    QV_TRY_VOID(stmt.run());
  }
  // The count belongs to the update just run, so no other write may come between. Zero means that
  // this pair has no row yet, and only then is one inserted.
  if (store.connection().changes() != 0) return {};
  QV_TRY(auto stmt, store.connection().prepare(
                        "INSERT INTO sessions (peer_idx, device_id, sealed, updated_at_ms) VALUES (?1, ?2, ?3, ?4)"));
  stmt.bind_all(pair.peer_idx, pair.device_id, sealed, now_ms);
  return stmt.run();
}

// A template because session_put_parts passes a plain index and the prune passes an optional one.
// Finding no row to delete is a success.
template <class PeerIdx>
Result<void> kem_keys_forget(Store& store, const PeerIdx& peer_idx, std::string_view device_id) {
  QV_TRY(auto stmt, store.connection().prepare("DELETE FROM session_kem_keys WHERE peer_idx = ?1 AND device_id = ?2"));
  stmt.bind_all(peer_idx, device_id);
  return stmt.run();
}

}  // namespace

Result<void> session_put(Store& store, const protocol::IdentityAddress& peer, const Uuid& device_id,
                         ByteView stored_form, std::int64_t now_ms) {
  // The empty keys part says that the head is already the whole form, which also makes
  // session_put_parts drop any keys row left from before.
  return session_put_parts(store, peer, device_id, stored_form, {}, now_ms);
}

Result<void> session_put_parts(Store& store, const protocol::IdentityAddress& peer, const Uuid& device_id,
                               ByteView head, ByteView kem_keys, std::int64_t now_ms) {
  // One commit: a head without the keys written with it does not read.
  return joining_write_transaction(store, [&](Store& s) -> Result<void> {
    auto address = protocol::address_to_text(peer);
    // The scope key is created on first use, so storing a peer's first session also gives that
    // peer its key. The readers here only look the key up.
    QV_TRY(auto key, scope_key_get_or_create(s, KeyScope::peer(address)));
    const BlobKeys& keys = s.blob_keys(key.expose());
    auto pair = pair_of(s, peer, device_id);
    s.count_session_or_contact_write();
    QV_TRY_VOID(head_put(s, pair, seal_blob(keys, head, s.random()), now_ms));
    // An older keys row must go when the new head is whole, or opened_parts would append the old
    // keys to it.
    if (kem_keys.empty()) return kem_keys_forget(s, pair.peer_idx, pair.device_id);
    QV_TRY(auto stmt, s.connection().prepare(kScriviLeChiaviKem));
    stmt.bind_all(pair.peer_idx, pair.device_id, seal_blob(keys, kem_keys, s.random()));
    return stmt.run();
  });
}

// Rewrites the head alone and tells whether it did. False means that the peer has no scope key, or
// that there is no session row with a keys row beside it; the stored session is then unchanged.
Result<bool> session_put_head(Store& store, const protocol::IdentityAddress& peer, const Uuid& device_id,
                              ByteView head, std::int64_t now_ms) {
  QV_TRY(auto key, scope_key_get(store, KeyScope::peer(protocol::address_to_text(peer))));
  if (!key) return false;
  auto pair = pair_of(store, peer, device_id);
  // The EXISTS test protects sessions stored in one piece: replacing such a row with a bare head
  // would lose the keys it carries inside.
  QV_TRY(auto stmt, store.connection().prepare(
                        "UPDATE sessions SET sealed = ?3, updated_at_ms = ?4 WHERE peer_idx = ?1 AND device_id = ?2\n"
                        "AND EXISTS (SELECT 1 FROM session_kem_keys WHERE peer_idx = ?1 AND device_id = ?2)"));
  stmt.bind_all(pair.peer_idx, pair.device_id, seal_blob(store.blob_keys(key->expose()), head, store.random()), now_ms);
  QV_TRY_VOID(stmt.run());
  if (store.connection().changes() == 0) return false;
  store.count_session_or_contact_write();
  return true;
}

Result<std::optional<SecretBytes>> session_get(Store& store, const protocol::IdentityAddress& peer,
                                               const Uuid& device_id) {
  using Out = std::optional<SecretBytes>;
  auto pair = pair_of(store, peer, device_id);
  Bytes sealed;
  std::optional<Bytes> sealed_keys;
  {
    // One statement reads both parts, so they come from the same state of the database. Two
    // separate queries could pair an old head with new keys.
    QV_TRY(auto stmt, store.connection().prepare(kLeggiLaSessione));
    stmt.bind_all(pair.peer_idx, pair.device_id);
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    QV_TRY(sealed, stmt.blob(0));
    QV_TRY(sealed_keys, stmt.opt_blob(1));
  }
  QV_TRY(auto key, scope_key_get(store, KeyScope::peer(protocol::address_to_text(peer))));
  // A missing scope key is reported as no session, whereas a blob that fails to open is returned
  // as an error.
  if (!key) return Out{};
  QV_TRY(auto plain, opened_parts(store.blob_keys(key->expose()), sealed, sealed_keys));
  return Out(std::move(plain));
}

Result<void> session_delete(Store& store, const protocol::IdentityAddress& peer, const Uuid& device_id) {
  auto pair = pair_of(store, peer, device_id);
  QV_TRY(auto stmt, store.connection().prepare("DELETE FROM sessions WHERE peer_idx = ?1 AND device_id = ?2"));
  stmt.bind_all(pair.peer_idx, pair.device_id);
  store.count_session_or_contact_write();
  return stmt.run();
}

Result<std::vector<Uuid>> session_device_ids(Store& store, const protocol::IdentityAddress& peer) {
  auto address = protocol::address_to_text(peer);
  QV_TRY(auto key, scope_key_get(store, KeyScope::peer(address)));
  std::vector<Uuid> out;
  if (!key) return out;
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT device_id FROM sessions WHERE peer_idx = ?1 ORDER BY device_id ASC"));
  stmt.bind(1, peer_idx_of(store, address));
  QV_TRY(auto texts, stmt.collect([](const Statement& row) { return row.text(0); }));
  // A device id that does not parse as a UUID is left out of the list without an error.
  for (const auto& text : texts)
    if (auto id = Uuid::parse(text)) out.push_back(*id);
  return out;
}

// Runs prune over the stored sessions and returns how many rows were rewritten, not how many were
// looked at. An error from prune or from the store ends the pass at that row.
Result<std::int64_t> sessions_prune_skipped(Store& store, std::uint64_t now_ms, const PruneSession& prune) {
  std::vector<StoredSession> rows;
  {
    QV_TRY(auto stmt, store.connection().prepare(
                          "SELECT s.peer_idx, s.device_id, s.sealed, k.sealed FROM sessions s\n"
                          "LEFT JOIN session_kem_keys k ON k.peer_idx = s.peer_idx AND k.device_id = s.device_id"));
    QV_TRY(rows, stmt.collect([](const Statement& row) -> Result<StoredSession> {
      StoredSession s;
      s.peer_idx = indice_cieco_at(row, 0);
      QV_TRY(s.device_id, row.text(1));
      QV_TRY(s.sealed, row.blob(2));
      QV_TRY(s.sealed_keys, row.opt_blob(3));
      return s;
    }));
  }
  std::int64_t rewritten = 0;
  for (const auto& row : rows) {
    QV_TRY(auto key, key_slot_lookup(store, row.peer_idx));
    // A row whose key is gone is passed over, and so is one that does not open below, so a single
    // unreadable session does not stop the rest.
    if (!key) continue;
    auto plain = opened_parts(BlobKeys(key->expose()), row.sealed, row.sealed_keys);
    if (!plain) continue;
    QV_TRY(auto pruned, prune(*plain, now_ms));
    // Sealing draws on fresh randomness and would change the row even for equal content, so an
    // unchanged session is not written back.
    if (!pruned || std::ranges::equal(*pruned, *plain)) continue;
    auto sealed = seal_blob(key->expose(), *pruned, store.random());
    // Guarded by the blob read above: a session written since then is never replaced. The pruned
    // form is whole, so keys kept apart go with it, in the same commit.
    QV_TRY(bool replaced, joining_write_transaction(store, [&](Store& s) -> Result<bool> {
      // updated_at_ms keeps its value here, unlike in head_put.
      QV_TRY(auto stmt, s.connection().prepare(
                            "UPDATE sessions SET sealed = ?1\n"
                            "WHERE peer_idx = ?2 AND device_id = ?3 AND sealed = ?4"));
      stmt.bind_all(sealed, row.peer_idx, row.device_id, row.sealed);
      s.count_session_or_contact_write();
      QV_TRY_VOID(stmt.run());
      // This check must come before the keys are deleted: if another write got in first, the keys
      // row belongs to its new head and has to stay.
      if (s.connection().changes() == 0) return false;
      QV_TRY_VOID(kem_keys_forget(s, row.peer_idx, row.device_id));
      return true;
    }));
    if (replaced) ++rewritten;
  }
  return rewritten;
}

Result<std::optional<SecretKey32>> conversation_key_get(Store& store, std::string_view address_text) {
  return scope_key_get(store, KeyScope::peer(address_text));
}

}  // namespace qv::store
