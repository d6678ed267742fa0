/*
 * Loads and rewrites single sealed messages by row id. Loading copies the sealed column out, finds
 * the conversation's key and opens the record; storing does the reverse for group messages. A
 * missing row or key yields an empty optional, while a record that cannot be opened or parsed is
 * an error.
 */
#include "qv/store/messaggi.hpp"

#include "qv/protocol/json.hpp"
#include "qv/store/keys.hpp"
#include "qv/store/sealed_blob.hpp"
#include "righe_sigillate.hpp"

namespace qv::store {

using detail::open_record;

Result<std::optional<protocol::SealedMessage>> message_load(Store& store, std::int64_t riga) {
  using Out = std::optional<protocol::SealedMessage>;
  std::string peer_idx;
  Bytes sealed;
  {
    // The row itself names the key slot, so the caller needs only the id. The inner block ends the
    // statement before the key lookup starts.
    QV_TRY(auto stmt, store.connection().prepare("SELECT peer_idx, sealed_body FROM messages WHERE id = ?1"));
    stmt.bind(1, riga);
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    QV_TRY(peer_idx, stmt.text(0));
    QV_TRY(sealed, stmt.blob(1));
  }
  QV_TRY(auto key, key_slot_lookup(store, peer_idx));
  if (!key) return Out{};
  QV_TRY(auto message, open_record<protocol::SealedMessage>(key->expose(), sealed));
  return Out(std::move(message));
}

Result<std::optional<protocol::SealedGroupMessage>> group_message_load(Store& store, std::int64_t riga,
                                                                      std::string_view group_id) {
  using Out = std::optional<protocol::SealedGroupMessage>;
  Bytes sealed;
  {
    // Asking for the group as well keeps a row of another group from being opened with this
    // group's key.
    QV_TRY(auto stmt, store.connection().prepare("SELECT sealed FROM group_messages WHERE id = ?1 AND group_id = ?2"));
    stmt.bind_all(riga, group_id);
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    QV_TRY(sealed, stmt.blob(0));
  }
  QV_TRY(auto key, scope_key_get(store, scope_gruppo(group_id)));
  if (!key) return Out{};
  QV_TRY(auto message, open_record<protocol::SealedGroupMessage>(key->expose(), sealed));
  return Out(std::move(message));
}

Result<void> group_message_store(Store& store, std::int64_t riga, std::string_view group_id,
                                 const protocol::SealedGroupMessage& message) {
  QV_TRY(auto key, scope_key_get_or_create(store, scope_gruppo(group_id)));
  auto sealed = seal_blob(key.expose(), as_bytes(protocol::json::to_json(message)), store.random());
  // The row is chosen by id alone and group_id only picks the key. The caller must pass a row of
  // that same group, or group_message_load could no longer open it.
  QV_TRY(auto stmt, store.connection().prepare("UPDATE group_messages SET sealed = ?1 WHERE id = ?2"));
  stmt.bind_all(sealed, riga);
  return stmt.run();
}

}  // namespace qv::store
