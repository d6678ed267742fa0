/*
 * Keeps the user's own access key with its epoch in meta, and the access keys of peers in a table
 * whose values are sealed under the conversation key of that peer. Reading a peer's key therefore
 * takes two steps: the scope key first, then the row found by the peer's index; without a scope
 * key the answer is none. A second table marks the peers whose key came from a message, and the
 * writers and deleters here adjust it after the key row. A dedicated key outranks the others: a
 * key that is not dedicated does not replace it.
 */
#include "qv/store/account/access_keys.hpp"

#include <algorithm>

#include "qv/crypto/cursor.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "base/indice_del_pari.hpp"

namespace qv::store {

namespace {

// On the path of a new contact's first message: prepared ahead when a session starts.
const SqlAnticipata kChiaveDedicata{"SELECT dedicata FROM peer_access_keys WHERE peer_idx = ?1"};
const SqlAnticipata kScriviLaChiaveDAccesso{
    "INSERT OR REPLACE INTO peer_access_keys (peer_idx, sealed, at_ms, dedicata)\n"
    "VALUES (?1, ?2, ?3, ?4)"};
// OR IGNORE lets the same peer be marked again without an error.
const SqlAnticipata kChiaveDalMessaggio{"INSERT OR IGNORE INTO peer_access_dal_messaggio (peer_idx) VALUES (?1)"};

constexpr std::string_view kAccessKey = "access_key";
constexpr std::string_view kAccessEpoch = "access_epoch";

// The epoch is kept as eight big-endian bytes; a value of another length reads as none, so
// counting starts over from there.
Result<std::optional<std::uint64_t>> stored_epoch(Store& store) {
  QV_TRY(auto value, meta_get(store, kAccessEpoch));
  if (!value || value->size() != 8) return std::optional<std::uint64_t>{};
  ByteReader reader(*value);
  return reader.u64_be();
}

Result<void> store_epoch(Store& store, std::uint64_t epoch) {
  ByteWriter out;
  out.u64_be(epoch);
  return meta_put(store, kAccessEpoch, out.finish());
}


// Runs a statement whose single parameter is the peer index and which returns no rows.
Result<void> run_for_peer(Store& store, std::string_view sql, const IndiceCieco& peer_idx) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  stmt.bind(1, peer_idx);
  return stmt.run();
}

}  // namespace

// A stored value of the wrong length counts as absent, so access_key_get_or_create then draws a
// new key and writes over it.
Result<std::optional<Key32>> access_key_get(Store& store) {
  QV_TRY(auto value, meta_get(store, kAccessKey));
  Key32 key;
  if (!value || value->size() != key.size()) return std::optional<Key32>{};
  std::copy(value->begin(), value->end(), key.begin());
  return std::optional<Key32>(key);
}

// The new key is stored before it is returned; if the write fails, the caller gets the error and
// not a key that would be lost.
Result<Key32> access_key_get_or_create(Store& store) {
  QV_TRY(auto stored, access_key_get(store));
  if (stored) return *stored;
  Key32 key;
  store.random().fill(key);
  QV_TRY_VOID(access_key_put(store, key));
  return key;
}

Result<void> access_key_put(Store& store, const Key32& key) { return meta_put(store, kAccessKey, key); }

// With nothing stored the first epoch is 1; with 7 stored it writes and returns 8.
Result<std::uint64_t> access_epoch_next(Store& store) {
  QV_TRY(auto current, stored_epoch(store));
  std::uint64_t next = current ? *current + 1 : 1;
  QV_TRY_VOID(store_epoch(store, next));
  return next;
}

// Moves the epoch forward and not back: with 5 stored, 3 changes nothing, while 9 is written and
// the following access_epoch_next gives 10. With nothing stored, 0 is not written, since
// access_epoch_next starts at 1 either way.
Result<void> access_epoch_raise_to(Store& store, std::uint64_t epoch) {
  QV_TRY(auto current, stored_epoch(store));
  if (current ? *current >= epoch : epoch == 0) return {};
  return store_epoch(store, epoch);
}

Result<std::optional<Key32>> peer_access_key_get(Store& store, const protocol::IdentityAddress& peer) {
  QV_TRY(auto found, peer_access_key_with_info(store, peer));
  if (!found) return std::optional<Key32>{};
  return std::optional<Key32>(found->key);
}

// Looks the scope key up without creating it, so that reading about an unknown peer leaves no new
// key behind.
Result<std::optional<PeerAccessKey>> peer_access_key_with_info(Store& store, const protocol::IdentityAddress& peer) {
  using Out = std::optional<PeerAccessKey>;
  QV_TRY(auto conversation, scope_key_get(store, KeyScope::peer(protocol::address_to_text(peer))));
  if (!conversation) return Out{};
  Bytes sealed;
  std::int64_t at_ms = 0;
  std::int64_t dedicata = 0;
  // The inner block ends the statement before the blob is opened; the values are copied out into
  // these variables first.
  std::int64_t from_message = 0;
  {
    QV_TRY(auto stmt, store.connection().prepare(
                          "SELECT sealed, at_ms, dedicata,\n"
                          "EXISTS (SELECT 1 FROM peer_access_dal_messaggio d WHERE d.peer_idx = k.peer_idx)\n"
                          "FROM peer_access_keys k WHERE k.peer_idx = ?1"));
    stmt.bind(1, peer_idx_for(store, peer));
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    QV_TRY(sealed, stmt.blob(0));
    QV_TRY(at_ms, stmt.i64(1));
    QV_TRY(dedicata, stmt.i64(2));
    QV_TRY(from_message, stmt.i64(3));
  }
  auto plain = open_sealed_blob(conversation->expose(), sealed);
  // A negative time is reported as 0. The mark counts only beside a key that is not dedicated, so
  // a dedicated key is not reported as coming from a message even if its mark is there.
  PeerAccessKey out{{}, {std::max<std::int64_t>(at_ms, 0), from_message != 0 && dedicata == 0}};
  // A blob that does not open under the conversation key, or opens to another length, reads as no
  // key rather than as an error.
  if (!plain || plain->size() != out.key.size()) return Out{};
  std::copy(plain->begin(), plain->end(), out.key.begin());
  return Out(out);
}

// Unlike the readers, this creates the conversation key when the peer has none, because the access
// key must be sealed under it.
Result<void> peer_access_key_put(Store& store, const protocol::IdentityAddress& peer, const Key32& key,
                                 std::int64_t at_ms, bool dedicata, bool from_message) {
  QV_TRY(auto conversation, scope_key_get_or_create(store, KeyScope::peer(protocol::address_to_text(peer))));
  auto peer_idx = peer_idx_for(store, peer);
  // A key that is not dedicated first checks what is stored: over a dedicated one it returns here,
  // leaving key, time and mark as they were. A dedicated key skips the check and replaces whatever
  // is there.
  if (!dedicata) {
    QV_TRY(auto stmt, store.connection().prepare(kChiaveDedicata));
    stmt.bind(1, peer_idx);
    QV_TRY(bool row, stmt.step());
    if (row) {
      QV_TRY(auto stored, stmt.i64(0));
      if (stored == 1) return {};
    }
  }
  {
    auto sealed = seal_blob(conversation.expose(), key, store.random());
    QV_TRY(auto stmt, store.connection().prepare(kScriviLaChiaveDAccesso));
    stmt.bind_all(peer_idx, sealed, at_ms, dedicata ? 1 : 0);
    QV_TRY_VOID(stmt.run());
  }
  // The mark follows the key just written: set when it came from a message, removed otherwise, so
  // that a mark left by the previous key does not describe the new one.
  if (from_message)
    return run_for_peer(store, kChiaveDalMessaggio, peer_idx);
  return run_for_peer(store, "DELETE FROM peer_access_dal_messaggio WHERE peer_idx = ?1", peer_idx);
}

// Answers from the row alone without opening the sealed key, so it can describe a row for which
// peer_access_key_with_info gives none.
Result<std::optional<PeerAccessKeyInfo>> peer_access_key_info(Store& store, const protocol::IdentityAddress& peer) {
  using Out = std::optional<PeerAccessKeyInfo>;
  QV_TRY(auto conversation, scope_key_get(store, KeyScope::peer(protocol::address_to_text(peer))));
  if (!conversation) return Out{};
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT at_ms, dedicata,\n"
                        "EXISTS (SELECT 1 FROM peer_access_dal_messaggio d WHERE d.peer_idx = k.peer_idx)\n"
                        "FROM peer_access_keys k WHERE k.peer_idx = ?1"));
  stmt.bind(1, peer_idx_for(store, peer));
  QV_TRY(bool row, stmt.step());
  if (!row) return Out{};
  QV_TRY(auto at_ms, stmt.i64(0));
  QV_TRY(auto dedicata, stmt.i64(1));
  QV_TRY(auto from_message, stmt.i64(2));
  return Out(PeerAccessKeyInfo{std::max<std::int64_t>(at_ms, 0), from_message != 0 && dedicata == 0});
}

// Deletes only if the stored key is still the one the caller names; a key that has replaced it in
// the meantime stays. A key that does not open matches nothing and stays too.
Result<void> peer_access_key_delete_if(Store& store, const protocol::IdentityAddress& peer, const Key32& key) {
  QV_TRY(auto current, peer_access_key_get(store, peer));
  if (!current || *current != key) return {};
  auto peer_idx = peer_idx_for(store, peer);
  QV_TRY_VOID(run_for_peer(store, "DELETE FROM peer_access_keys WHERE peer_idx = ?1", peer_idx));
  return run_for_peer(store, "DELETE FROM peer_access_dal_messaggio WHERE peer_idx = ?1", peer_idx);
}

Result<void> peer_access_key_delete_non_dedicated(Store& store, const protocol::IdentityAddress& peer) {
  auto peer_idx = peer_idx_for(store, peer);
  QV_TRY_VOID(run_for_peer(store, "DELETE FROM peer_access_keys WHERE peer_idx = ?1 AND dedicata = 0", peer_idx));
  // changes() counts the rows of the last statement, so it must be read right after the delete.
  // Zero means that the key is dedicated or absent, and the mark is left alone.
  if (store.connection().changes() == 0) return {};
  return run_for_peer(store, "DELETE FROM peer_access_dal_messaggio WHERE peer_idx = ?1", peer_idx);
}

}  // namespace qv::store
