/*
 * Sends a stored outgoing message again from its row. The row is read and checked, its attachment,
 * if there is one, is uploaded, and the body then leaves through the engine's send port together
 * with the row's number and uid. An upload refused because the service knows another blob under
 * that id gets one more attempt under a new id. A failed upload ends the resend before the send,
 * with the row requeued or set aside as not sent. The store is locked step by step, not across the
 * uploads or the send.
 */
#include "qv/client/invio.hpp"

#include <optional>
#include <utility>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "invio/ingresso.hpp"
#include "invio/lavoratore.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/client/allegati.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "qv/store/messaggi/messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

struct DaRimandare {
  std::string username;
  protocol::SealedMessage message;
  // Can differ from message.attachment: for an a_vista row that carries none, it comes from a
  // separate lookup.
  std::optional<protocol::AttachmentRef> attachment;
};

Result<DaRimandare> load_for_resend(store::Store& store, std::int64_t riga) {
  auto row = store::get_message(store, riga);
  if (!row) return std::unexpected(client_error_from_store(row.error()));
  std::optional<protocol::Contact> contact;
  if (*row) {
    auto found = store::get_contact(store, (*row)->message.peer);
    if (!found) return std::unexpected(client_error_from_store(found.error()));
    contact = std::move(*found);
  }
  // The outer result is a store failure, an empty inner value is a row that does not exist. A
  // missing row, a missing contact and a contact without a username share one error, since each
  // leaves no name to send to.
  if (!*row || !contact || contact->username.empty()) {
    return std::unexpected(errore<Codice::backup>("il messaggio " + std::to_string(riga) + " non e in cronologia"));
  }
  if (!(*row)->outgoing) return std::unexpected(errore<Codice::backup>("si puo rimandare solo cio che si e scritto"));
  auto& message = (*row)->message;
  if (message.deleted) {
    return std::unexpected(errore<Codice::backup>("il messaggio e stato eliminato: non c'e piu niente da mandare"));
  }
  auto username = protocol::normalize_username(contact->username);
  if (!username) return std::unexpected(client_error_from_protocol(username.error()));
  // Copied here because the return moves the whole message out of the row.
  auto attachment = message.attachment;
  if (message.a_vista && !attachment) {
    // This lookup may come back empty too; resend_message then skips the upload and sends without
    // an attachment.
    auto kept = store::message_attachment_by_id(store, riga);
    if (!kept) return std::unexpected(client_error_from_store(kept.error()));
    attachment = std::move(*kept);
  }
  return DaRimandare{std::move(*username), std::move(message), std::move(attachment)};
}

// A failure that may pass leaves the row to the send worker; the fresh id when it went back.
Result<std::optional<std::string>> settle_failed_upload(Engine& engine, std::int64_t riga, const ClientError& error) {
  auto store = engine.store.lock();
  if (is_unreachable(error)) {
    // Both writes run under the one lock taken above, so no other holder of the store sees the row
    // between them. When the requeue moves nothing, control falls through to the writes below, as
    // for a failure that will not pass.
    if (auto marked = store::row_mark_sending(*store, 0, riga); !marked) {
      return std::unexpected(client_error_from_store(marked.error()));
    }
    auto requeued = store::row_requeue(*store, 0, riga);
    if (!requeued) return std::unexpected(client_error_from_store(requeued.error()));
    if (*requeued) return std::optional<std::string>(fresh_uuid_text());
  }
  (void)store::set_message_state_unless(*store, riga, store::kNonInviato);
  (void)store::senza_frame_remove(*store, 0, riga);
  // Empty means the row did not go back to the queue, and resend_message then returns the upload's
  // own error, whatever became of the two writes above.
  return std::optional<std::string>{};
}

// The service holds another blob under the attachment's id, so the file cannot go up under it
// again: its local copy is sealed anew, recorded as waiting and named by the row in one write,
// and the old id is left to the release of uploads nothing names.
Result<DaRimandare> reseal_for_resend(Engine& engine, std::int64_t riga, const protocol::AttachmentRef& vecchio) {
  QV_TRY(auto contesto, attachment_context(engine));
  QV_TRY(auto copia, reseal_local_copy(contesto->ctx, vecchio));
  // The store stays locked until this statement ends, so the lambda must work on the store it is
  // handed and not take the lock again.
  auto scritto = store::in_write_transaction(*engine.store.lock(), [&](store::Store& s) -> store::Result<void> {
    QV_TRY_VOID(store::caricamento_put(s, {copia.ref.id, std::nullopt, copia.dichiarato, false}));
    return store::message_blob_replace(s, riga, vecchio.id, copia.ref);
  });
  if (!scritto) {
    // After a failed write nothing in the store names the new copy, and its file would stay behind
    // on disk.
    remove_media_file(engine.media, copia.ref.id);
    return std::unexpected(client_error_from_store(scritto.error()));
  }
  if (auto shared = engine.self.lock()) check_waiting_attachments(std::move(shared));
  // Read again because the caller's attachment still names the old id; the second upload and the
  // send need the new one.
  return load_for_resend(*engine.store.lock(), riga);
}

}  // namespace

boost::asio::awaitable<Result<std::string>> resend_message(Engine& engine, std::int64_t riga) {
  QV_CO_TRY(auto loaded, load_for_resend(*engine.store.lock(), riga));
  if (loaded.attachment) {
    auto up = co_await upload_row_attachment(engine, loaded.username, *loaded.attachment);
    // Only this code leads to a reseal, and only once: if the second upload fails with the same
    // code, it goes to settle_failed_upload like any other error.
    if (!up && up.error().codice() == Codice::caricato_sconosciuto) {
      auto risigillato = reseal_for_resend(engine, riga, *loaded.attachment);
      if (risigillato) {
        loaded = std::move(*risigillato);
        up = co_await upload_row_attachment(engine, loaded.username, *loaded.attachment);
      } else {
        // The reseal's error replaces the upload's, so it decides whether the row is requeued and
        // is what the caller gets.
        up = std::unexpected(std::move(risigillato).error());
      }
    }
    if (!up) {
      QV_CO_TRY(auto settled, settle_failed_upload(engine, riga, up.error()));
      // A requeued row counts as success: the caller gets the fresh id although nothing has been
      // sent yet.
      if (settled) co_return std::move(*settled);
      co_return std::unexpected(up.error());
    }
  }
  auto body = body_for_resend(loaded.message);
  // The row number and uid tie this send to the existing row. The username and attachment are
  // moved out of loaded here, the uid is only read.
  SendRequest request{SendTarget{SendTarget::ByName{std::move(loaded.username)}}, std::move(body),
                      std::move(loaded.attachment), std::pair{riga, loaded.message.uid}};
  auto sent = co_await engine.porta_di_invio->send(engine, std::move(request));
  co_return sent;
}

}  // namespace qv::client
