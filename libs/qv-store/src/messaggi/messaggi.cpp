/*
 * Loads, opens and reseals single message rows, both of direct conversations and of groups. A
 * loader reads the sealed body and the direction, finds the key of the conversation, and hands
 * back the opened record together with that key, so a caller can change the record and seal it
 * again without a second lookup. The plain loads take the same path and drop the key and the
 * direction. Resealing writes the sealed column alone, so time, state and the other columns of the
 * row stay as they were.
 */
#include "qv/store/messaggi/messaggi.hpp"

#include "qv/protocol/json.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "messaggi/righe_sigillate.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

using detail::open_record;

namespace {

// The SQL must take the sealed bytes as ?1 and the row id as ?2, since both are bound by position.
// An id that matches no row is no error to SQLite: the UPDATE just changes nothing.
template <typename T>
Result<void> reseal_row(Store& store, std::string_view sql, std::int64_t riga, const Key32& key, const T& message) {
  auto sealed = seal_blob(key, as_bytes(protocol::json::to_json(message)), store.random());
  QV_TRY(auto stmt, store.connection().prepare(sql));
  stmt.bind_all(sealed, riga);
  return stmt.run();
}

// How many of the message's references named the blob and now name the new one.
int replace_blob(protocol::SealedMessage& m, std::string_view vecchio_id, const protocol::AttachmentRef& nuovo) {
  int sostituiti = 0;
  // Only the id, the key, the digest and the piece move over. What the message itself says about
  // the attachment, such as its media type, expiry and views, stays as it was.
  const auto sostituisci = [&](protocol::AttachmentRef* ref) {
    if (!ref || ref->id != vecchio_id) return;
    ref->id = nuovo.id;
    ref->key = nuovo.key;
    ref->plaintext_digest = nuovo.plaintext_digest;
    ref->pezzo = nuovo.pezzo;
    ++sostituiti;
  };
  // One blob may be named in more than one of these four places, so each is tried and the count
  // can go above one.
  sostituisci(m.attachment ? &*m.attachment : nullptr);
  sostituisci(m.a_vista_rif ? &*m.a_vista_rif : nullptr);
  sostituisci(m.anteprima && m.anteprima->immagine ? &*m.anteprima->immagine : nullptr);
  // The body is this function's own: the reference found in it may be changed.
  if (m.speciale) sostituisci(const_cast<protocol::AttachmentRef*>(attachment_ref_of_body(*m.speciale)));
  return sostituiti;
}

}  // namespace

// A missing row and a missing key both give an empty result, while a body that does not open under
// the key is an error.
Result<std::optional<MessaggioCaricato<protocol::SealedMessage>>> a_vista_message_load(Store& store,
                                                                                      std::int64_t riga) {
  using Out = std::optional<MessaggioCaricato<protocol::SealedMessage>>;
  std::optional<IndiceCieco> peer_idx;
  Bytes sealed;
  bool outgoing = false;
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT peer_idx, sealed_body, outgoing FROM messages WHERE id = ?1"));
    stmt.bind(1, riga);
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    peer_idx = indice_cieco_at(stmt, 0);
    QV_TRY(sealed, stmt.blob(1));
    QV_TRY(auto flag, stmt.i64(2));
    outgoing = flag != 0;
  }
  QV_TRY(auto key, key_slot_lookup(store, peer_idx));
  if (!key) return Out{};
  QV_TRY(auto message, detail::open_record<protocol::SealedMessage>(key->expose(), sealed));
  return Out(MessaggioCaricato<protocol::SealedMessage>{std::move(message), std::move(*key), outgoing});
}

Result<std::optional<MessaggioCaricato<protocol::SealedGroupMessage>>> a_vista_group_message_load(
    Store& store, std::string_view group_id, std::int64_t riga) {
  using Out = std::optional<MessaggioCaricato<protocol::SealedGroupMessage>>;
  // The key comes from the group id, before the row is read. The query then asks for the same
  // group, so a row of another group counts as absent instead of being opened with the wrong key.
  QV_TRY(auto key, scope_key_get(store, scope_gruppo(group_id)));
  if (!key) return Out{};
  Bytes sealed;
  bool outgoing = false;
  {
    QV_TRY(auto stmt,
           store.connection().prepare("SELECT sealed, outgoing FROM group_messages WHERE id = ?1 AND group_id = ?2"));
    stmt.bind_all(riga, group_id);
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    QV_TRY(sealed, stmt.blob(0));
    QV_TRY(auto flag, stmt.i64(1));
    outgoing = flag != 0;
  }
  QV_TRY(auto message, detail::open_record<protocol::SealedGroupMessage>(key->expose(), sealed));
  return Out(MessaggioCaricato<protocol::SealedGroupMessage>{std::move(message), std::move(*key), outgoing});
}

Result<void> a_vista_message_reseal(Store& store, std::int64_t riga, const Key32& key,
                                    const protocol::SealedMessage& message) {
  return reseal_row(store, "UPDATE messages SET sealed_body = ?1 WHERE id = ?2", riga, key, message);
}

Result<void> a_vista_group_message_reseal(Store& store, std::int64_t riga, const Key32& key,
                                          const protocol::SealedGroupMessage& message) {
  return reseal_row(store, "UPDATE group_messages SET sealed = ?1 WHERE id = ?2", riga, key, message);
}

Result<void> message_blob_replace(Store& store, std::int64_t riga, std::string_view vecchio_id,
                                  const protocol::AttachmentRef& nuovo) {
  // Load and reseal share one transaction, so the record written back is the one that was read. A
  // missing row, or a message that does not name the old blob, ends in InvalidValue before
  // anything is written.
  return joining_write_transaction(store, [&](Store& s) -> Result<void> {
    QV_TRY(auto loaded, a_vista_message_load(s, riga));
    if (!loaded || replace_blob(loaded->message, vecchio_id, nuovo) == 0) {
      return std::unexpected(StoreError(StoreError::Kind::InvalidValue));
    }
    return a_vista_message_reseal(s, riga, loaded->key.expose(), loaded->message);
  });
}

Result<std::optional<protocol::SealedMessage>> message_load(Store& store, std::int64_t riga) {
  using Out = std::optional<protocol::SealedMessage>;
  QV_TRY(auto loaded, a_vista_message_load(store, riga));
  if (!loaded) return Out{};
  return Out(std::move(loaded->message));
}

Result<std::optional<protocol::SealedGroupMessage>> group_message_load(Store& store, std::int64_t riga,
                                                                      std::string_view group_id) {
  using Out = std::optional<protocol::SealedGroupMessage>;
  QV_TRY(auto loaded, a_vista_group_message_load(store, group_id, riga));
  if (!loaded) return Out{};
  return Out(std::move(loaded->message));
}

Result<void> group_message_store(Store& store, std::int64_t riga, std::string_view group_id,
                                 const protocol::SealedGroupMessage& message) {
  // Unlike the load, this makes the group's key when there is none yet. The row itself must
  // already exist, because the reseal is an UPDATE and inserts nothing.
  QV_TRY(auto key, scope_key_get_or_create(store, scope_gruppo(group_id)));
  return a_vista_group_message_reseal(store, riga, key.expose(), message);
}

}  // namespace qv::store
