/*
 * Deletes messages, either one chosen row or all those whose expiry has passed, and queues the
 * attachments they name as orphans. The attachment ids are sealed inside the bodies, so both paths
 * read them before the rows go. delete_message works inside a write transaction and also clears
 * reactions and read marks; sweep_expired_messages covers one-to-one and group rows and returns
 * the ids it found.
 */
#include "qv/store/messaggi/eliminazione_messaggi.hpp"

#include <set>

#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/allegati/orfani.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "messaggi/righe_sigillate.hpp"

namespace qv::store {

namespace {

// A one-to-one row names its conversation by peer_idx, a group row by its group id.
struct ExpiredRow {
  std::optional<IndiceCieco> peer_idx;
  std::string group_id;
  Bytes sealed;
};

Result<std::vector<std::int64_t>> expired_ids(Store& store, std::string_view sql, std::int64_t now_ms) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  stmt.bind(1, now_ms);
  return stmt.collect([](const Statement& row) { return row.i64(0); });
}

// of_group must agree with the query: column 0 is read as a group id when it is true and as a
// peer_idx when it is false. Column 1 is the sealed body in both cases.
Result<std::vector<ExpiredRow>> expired_rows(Store& store, std::string_view sql, std::int64_t now_ms, bool of_group) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  stmt.bind(1, now_ms);
  return stmt.collect([of_group](const Statement& row) -> Result<ExpiredRow> {
    ExpiredRow r;
    if (of_group) {
      QV_TRY(r.group_id, row.text(0));
    } else {
      r.peer_idx = indice_cieco_at(row, 0);
    }
    QV_TRY(r.sealed, row.blob(1));
    return r;
  });
}

// The ids in the order first met, each once.
struct Distinct {
  std::vector<std::string> ids;
  std::set<std::string, std::less<>> seen;
  void add(std::vector<std::string> more) {
    // insert copies the id into the set, so it can then be moved into the list. Adding a, b and
    // then b, c leaves a, b, c.
    for (auto& id : more)
      if (seen.insert(id).second) ids.push_back(std::move(id));
  }
};

}  // namespace

Result<std::optional<StoredMessage>> delete_message(Store& store, std::string_view address_text, std::int64_t riga) {
  using Out = std::optional<StoredMessage>;
  QV_TRY(auto key, scope_key_get(store, KeyScope::peer(address_text)));
  // Without a key for the address nothing is deleted, and the empty result says so.
  if (!key) return Out{};
  QV_TRY(auto found, get_message(store, riga));
  // The row id alone could point into another conversation, so the stored peer has to match the
  // address given.
  if (!found || found->message.peer != address_text) return Out{};
  auto peer_idx = peer_idx_of(store, address_text);
  // One transaction for all the steps, so that a failure while queueing attachments does not leave
  // the row gone and its files unlisted.
  auto done = in_write_transaction(store, [&](Store& s) -> Result<void> {
    {
      QV_TRY(auto stmt, s.connection().prepare("DELETE FROM messages WHERE id = ?1"));
      stmt.bind(1, riga);
      QV_TRY_VOID(stmt.run());
    }
    const auto& m = found->message;
    if (found->chiamata) QV_TRY_VOID(delete_duplicate_call_rows(s, address_text, key->expose(), found->chiamata->call_id));
    auto ids = attachment_ids_of_body(m.attachment, m.a_vista_rif, m.anteprima, m.speciale);
    QV_TRY_VOID(orphan_queue_add(s, ids));
    // The row itself is already deleted here, so a match is another row of the conversation with
    // the same uid, in either direction. Reactions and read marks hang on the uid, not the row id,
    // and must stay while such a row exists.
    QV_TRY(auto other, messages_of_peer(s, address_text, key->expose(), m.uid, Direzione::Entrambe));
    if (other) return {};
    for (auto sql : {"DELETE FROM reactions WHERE peer_idx = ?1 AND msg_uid = ?2",
                     "DELETE FROM read_marks WHERE peer_idx = ?1 AND msg_uid = ?2"}) {
      QV_TRY(auto stmt, s.connection().prepare(sql));
      stmt.bind_all(peer_idx, m.uid);
      QV_TRY_VOID(stmt.run());
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // The message as it was read before the deletion.
  return found;
}

Result<Scaduti> sweep_expired_messages(Store& store, std::int64_t now_ms) {
  Scaduti out;
  // A row expires at its exact time: expires_at equal to now_ms is included. The later queries
  // repeat this condition with the same now_ms, so they select by the same limit.
  QV_TRY(out.messaggi, expired_ids(store, "SELECT id FROM messages WHERE expires_at IS NOT NULL AND expires_at <= ?1", now_ms));
  QV_TRY(out.di_gruppo, expired_ids(store, "SELECT id FROM group_messages WHERE expires_at IS NOT NULL AND expires_at <= ?1", now_ms));
  // With nothing expired, no sealed body is loaded and no key is looked up.
  if (out.messaggi.empty() && out.di_gruppo.empty()) return out;
  Distinct media;
  QV_TRY(auto one_to_one, expired_rows(store,
                                       "SELECT peer_idx, sealed_body FROM messages\n"
                                       "WHERE expires_at IS NOT NULL AND expires_at <= ?1",
                                       now_ms, false));
  for (const auto& row : one_to_one) {
    QV_TRY(auto key, key_slot_lookup(store, row.peer_idx));
    // A row without a key adds no attachment ids, but it is still deleted below.
    if (key) media.add(attachment_ids_of_sealed_body(key->expose(), row.sealed));
  }
  QV_TRY(auto groups, expired_rows(store,
                                   "SELECT group_id, sealed FROM group_messages\n"
                                   "WHERE expires_at IS NOT NULL AND expires_at <= ?1",
                                   now_ms, true));
  for (const auto& row : groups) {
    QV_TRY(auto key, scope_key_get(store, scope_gruppo(row.group_id)));
    if (key) media.add(attachment_ids_of_sealed_body(key->expose(), row.sealed));
  }
  // Has to come before the deletes: once the sealed bodies are gone, the ids can no longer be read
  // from them.
  QV_TRY_VOID(orphan_queue_add(store, media.ids));
  for (auto sql : {"DELETE FROM messages WHERE expires_at IS NOT NULL AND expires_at <= ?1",
                   "DELETE FROM group_messages WHERE expires_at IS NOT NULL AND expires_at <= ?1"}) {
    QV_TRY(auto stmt, store.connection().prepare(sql));
    stmt.bind(1, now_ms);
    QV_TRY_VOID(stmt.run());
  }
  return out;
}

}  // namespace qv::store
