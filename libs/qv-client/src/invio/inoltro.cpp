/*
 * Sends a stored one-to-one message on to another contact, found by row number or by uid. Both
 * lookups check the two chats, copy the row out of the store and hand it to one shared path, which
 * decides whether the message may go and whether to mark it as forwarded. A message without an
 * attachment goes through the ordinary send entry. One with an attachment is first uploaded anew,
 * and the body is then built around the new reference; a failure from there on settles that upload
 * before the error is returned.
 */
#include "invio/inoltro.hpp"

#include <filesystem>

#include "qv/client/diretto/su_richiesta.hpp"
#include "qv/client/allegati.hpp"
#include "invio/invio_media.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/indirizzi.hpp"
#include "invio/ingresso.hpp"
#include "invio/operazioni.hpp"
#include "invio/richieste.hpp"
#include "qv/client/invio.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

ClientError rifiuto_inoltro(std::string testo) { return errore<Codice::backup>(std::move(testo)); }

// The attachment a forward carries: none when the only one is the link preview's picture.
std::optional<protocol::AttachmentRef> forwarded_attachment(const protocol::SealedMessage& m) {
  if (!m.attachment) return std::nullopt;
  // Compared by id: a message with a link preview and an attachment of a different id still
  // carries that attachment.
  if (m.anteprima && m.anteprima->immagine && m.anteprima->immagine->id == m.attachment->id) return std::nullopt;
  return m.attachment;
}

// Gives the text of the refusal, or nullopt when the message may go. The protection check applies
// to received rows only, so our own protected attachment passes and the copy keeps its flag.
std::optional<std::string> forward_refusal(const store::StoredMessage& row, const std::optional<protocol::AttachmentRef>& a) {
  const auto& m = row.message;
  if (m.deleted) return "quel messaggio e stato eliminato";
  if (row.chiamata) return "una riga di chiamata non si inoltra";
  if (!row.outgoing && a && a->protetto) return "chi l'ha mandato l'ha protetto: non si inoltra";
  if (m.a_vista) return "una foto a vista limitata non si inoltra";
  if (m.a_tempo) return "un allegato a tempo non si inoltra";
  return std::nullopt;
}

// The plaintext goes up again as a new attachment for the recipient: through a temporary file
// in the media folder when the source is stored in pieces, else from memory.
boost::asio::awaitable<Result<AllegatoCaricato>> upload_again(std::shared_ptr<Engine> engine,
                                                            const protocol::AttachmentRef& sorgente,
                                                            const std::string& to_username) {
  QV_CO_TRY(auto contesto, attachment_context(*engine));
  ContestoAllegati& ctx = contesto->ctx;
  const Destinazione destinazione{TipoDestinazione::peer, to_username};
  // Small sources stay in memory and need no media folder; one stored in pieces is refused without
  // that folder.
  if (!sorgente.pezzo) {
    auto chiaro = co_await fetch_attachment_bytes(ctx, sorgente);
    if (!chiaro) co_return std::unexpected(std::move(chiaro).error());
    // Named: g++ 12 mishandles a temporary with a destructor inside co_await.
    UploadRequest richiesta{memory_source(std::move(chiaro->chiaro)), destinazione, sorgente.filename, sorgente.mime, false, true, false};
    co_return co_await upload_for_destination(engine, std::move(richiesta));
  }
  if (!engine->media.cartella) {
    co_return std::unexpected(errore<Codice::backup>("nessuna cartella dei media: l'allegato non si inoltra"));
  }
  // The random part of the name keeps two forwards running together from writing to the same file.
  const auto provvisorio = *engine->media.cartella / ("qv-inoltro-" + Uuid::random().text());
  auto salvato = co_await save_attachment_file(ctx, sorgente, provvisorio);
  if (!salvato) co_return std::unexpected(std::move(salvato).error());
  UploadRequest richiesta{provvisorio, destinazione, sorgente.filename, sorgente.mime, false, true, false};
  auto caricato = co_await upload_for_destination(engine, std::move(richiesta));
  // Removed only after the upload has returned, whether it worked or not, since the request reads
  // from this path. The error_code overload keeps a failed removal from throwing, so the caller
  // still gets the upload's own result.
  std::error_code ignorato;
  std::filesystem::remove(provvisorio, ignorato);
  co_return caricato;
}

// Nothing leaves a chat that is still a request, and nothing goes to a name that is no chat yet
// or to a request.
Result<void> refuse_forward_between(Engine& engine, const protocol::IdentityAddress& from, std::string_view to_username) {
  auto store = engine.store.lock();
  auto source = store::get_contact(*store, from);
  if (!source) return from_store(source.error());
  // A source address with no stored contact passes here; only the destination must resolve to a
  // chat.
  if (*source) {
    if (auto refused = refuse_if_request(**source); !refused) return refused;
  }
  auto to = chat_to_answer(*store, to_username);
  if (!to) return std::unexpected(std::move(to).error());
  return {};
}

}  // namespace

protocol::MessageBody mark_forwarded(protocol::MessageBody body, bool inoltrato) {
  if (!inoltrato) return body;
  return B{B::Inoltrato{std::move(body)}};
}

// A new attachment wins over everything else and takes the message text with it. Without one, only
// a position or a contact is copied whole; every other special body goes as its plain text.
protocol::MessageBody forwarded_body(const protocol::SealedMessage& m, const std::optional<protocol::AttachmentRef>& nuovo) {
  if (nuovo) return B{B::Attachment{m.body, *nuovo, std::nullopt}};
  if (m.speciale && (std::holds_alternative<B::Posizione>(m.speciale->value) ||
                     std::holds_alternative<B::Contatto>(m.speciale->value))) {
    return *m.speciale;
  }
  return B{B::Text{m.body, std::nullopt, std::nullopt, {}, std::nullopt}};
}

boost::asio::awaitable<Result<std::string>> forward_message(std::shared_ptr<Engine> engine, store::StoredMessage row,
                                                          protocol::IdentityAddress, std::string to_username) {
  const auto allegato = forwarded_attachment(row.message);
  if (auto no = forward_refusal(row, allegato)) co_return std::unexpected(rifiuto_inoltro(std::move(*no)));
  // A message we wrote ourselves goes out unmarked, a received one is marked, and one we had
  // already forwarded stays marked when forwarded again.
  const bool inoltrato = !row.outgoing || row.message.forwarded;
  if (!allegato) {
    SendRequest richiesta{SendTarget{SendTarget::ByName{to_username}},
                          mark_forwarded(forwarded_body(row.message, std::nullopt), inoltrato)};
    co_return co_await send_to_peer(engine, std::move(richiesta));
  }
  auto caricato = co_await upload_again(engine, *allegato, to_username);
  if (!caricato) co_return std::unexpected(std::move(caricato).error());
  // The forwarded body announces the attachment as on the service: a kept copy goes up first.
  if (caricato->ref.in_arrivo) {
    if (auto su = co_await upload_on_request(engine, caricato->ref.id); !su) {
      co_await settle_attachment_upload(engine, caricato->numero);
      co_return std::unexpected(std::move(su).error());
    }
  }
  // True only for a message of our own, because a received protected attachment was refused above.
  const bool protetto = allegato->protetto;
  // The closure holds references to this coroutine's locals, so it may be called only while the
  // send awaited below is running.
  CorpoDelCaricato corpo = [&](const protocol::AttachmentRef& ref) {
    protocol::AttachmentRef nuovo = ref;
    // The copy starts without the time and view limits of the uploaded reference. It can be
    // announced as already on the service because a kept one was sent up just above.
    nuovo.scade_alle_ms.reset();
    nuovo.visioni.reset();
    nuovo.in_arrivo = false;
    nuovo.protetto = protetto;
    return mark_forwarded(forwarded_body(row.message, nuovo), inoltrato);
  };
  auto inviato = co_await send_claimed_upload(engine, to_username, caricato->numero, std::move(corpo));
  if (!inviato) co_await settle_attachment_upload(engine, caricato->numero);
  co_return inviato;
}

boost::asio::awaitable<Result<std::string>> forward_by_id(std::shared_ptr<Engine> engine, std::string to_username,
                                                        std::string conversazione, std::int64_t riga) {
  QV_CO_TRY(auto indirizzo, parse_address(conversazione));
  QV_CO_TRY_VOID(refuse_forward_between(*engine, indirizzo, to_username));
  std::optional<store::StoredMessage> row;
  {
    auto store = engine->store.lock();
    auto letto = store::get_message(*store, riga);
    if (!letto) co_return std::unexpected(client_error_from_store(letto.error()));
    row = std::move(*letto);
  }
  // The chat checks above covered the given conversation only, so a row number from another chat
  // must not pass: row 7 of chat A asked for under chat B is answered as not in the history. The
  // comparison uses the parsed address's own text, not the string received.
  if (!row || row->message.peer != protocol::address_to_text(indirizzo)) {
    co_return std::unexpected(rifiuto_inoltro("quel messaggio non e in cronologia"));
  }
  co_return co_await forward_message(engine, std::move(*row), indirizzo, std::move(to_username));
}

boost::asio::awaitable<Result<std::string>> forward_by_uid(std::shared_ptr<Engine> engine, std::string to_username,
                                                         std::string conversazione, std::string uid) {
  QV_CO_TRY(auto indirizzo, parse_address(conversazione));
  QV_CO_TRY_VOID(refuse_forward_between(*engine, indirizzo, to_username));
  std::optional<store::StoredMessage> row;
  {
    auto store = engine->store.lock();
    // The lookup is given the address as well as the uid, so no comparison of the peer follows as
    // it does for a row number.
    auto trovato = find_message_by_uid(*store, indirizzo, uid);
    if (!trovato) co_return std::unexpected(client_error_from_store(trovato.error()));
    row = std::move(*trovato);
  }
  if (!row) co_return std::unexpected(rifiuto_inoltro("quel messaggio non e in cronologia"));
  co_return co_await forward_message(engine, std::move(*row), indirizzo, std::move(to_username));
}

}  // namespace qv::client
