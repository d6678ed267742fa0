/*
 * Turns attachments into messages for one peer, and rebuilds rows for chosen files whose sealing
 * was cut short. The sends share one path: an upload becomes ready under a number,
 * send_claimed_upload claims that number, builds the body around the claimed reference, sends it
 * and settles the claim. What differs between a plain attachment, a voice note and a sticker is
 * how the upload is made and the CorpoDelCaricato function that wraps the reference. The restore
 * path claims and settles in the same way, but writes a row marked as not sent instead of sending
 * a message.
 */
#include "invio/invio_media.hpp"

#include <algorithm>

#include "qv/client/allegati.hpp"
#include "qv/client/diretto/su_richiesta.hpp"
#include "qv/client/engine.hpp"
#include "invio/ingresso.hpp"
#include "invio/operazioni.hpp"
#include "invio/righe.hpp"
#include "invio/stato_dell_area.hpp"
#include "annotatore.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/allegati/file_in_sigillo.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/crypto/expected.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

// The file sealed again, and its row written as not sent; the new upload's own note goes with
// the row's writing. A group's row is the group layer's to write. The note's path is read only
// while it still names, as the choice did, the file chosen.
boost::asio::awaitable<Result<void>> write_unsent_file_row(std::shared_ptr<Engine> engine,
                                                          const protocol::FileInSigillo& file) {
  // Checked before the group branch and before the upload, so a file that changed since the choice
  // is refused with nothing uploaded or written.
  if (!still_as_chosen(file.percorso)) {
    co_return std::unexpected(errore<Codice::backup>("«" + file.percorso + "» non e' piu' il file scelto"));
  }
  if (file.gruppo) co_return co_await stato_di(engine->invio).rinvio_di_gruppo->write_unsent_group_file_row(engine, file);
  QV_CO_TRY(auto contact, contact_by_username(*engine, file.destinazione));
  FileScelto scelto{file.percorso, file.mime, file.destinazione, false, true};
  QV_CO_TRY(auto pronto, co_await upload_chosen_file(engine, std::move(scelto)));
  QV_CO_TRY(auto caricato, claim_for_send(*engine, pronto.numero, file.destinazione, 0));
  const std::optional<protocol::AttachmentRef> ref = caricato.allegato;
  // The row gets no caption and no reply, just the reference.
  const B body{B::Attachment{std::string(), *ref, std::nullopt}};
  const std::string uid = fresh_uuid_text();
  auto riga = write_sending_row(*engine, {contact.address, body, uid, ref, store::kNonInviato}, true);
  // Settled before the error is returned, so a failed row write does not leave the upload claimed.
  // The last argument is false because nothing was sent here, even when the row stands.
  settle_after_send(*engine, pronto.numero, caricato, riga.has_value(), false);
  if (!riga) co_return std::unexpected(std::move(riga).error());
  co_return Result<void>{};
}

}  // namespace

boost::asio::awaitable<void> restore_files_cut_in_seal(std::shared_ptr<Engine> engine) {
  // The exchange lets one call through per engine state; later or overlapping calls return at
  // once, so two of them cannot write rows for the same files.
  if (stato_di(engine->invio).files_cut_restored.exchange(true)) co_return;
  auto lette = store::files_in_sigillo(*engine->store.lock());
  if (!lette) {
    invio::annota(esecuzione::Livello::Avviso, "file scelti interrotti non letti", {{"errore", lette.error().text()}});
    co_return;
  }
  for (const auto& [id, file] : *lette) {
    // This run's own choice, on its way.
    if (engine->allegati.upload_in_progress(id)) continue;
    const auto scritta = store::attachment_awaits_send(*engine->store.lock(), id);
    // A row is written just when the store answers that no send is waiting on this attachment; a
    // second row would show the same file twice.
    if (scritta && !*scritta) {
      if (auto fatta = co_await write_unsent_file_row(engine, file); !fatta) {
        invio::annota(esecuzione::Livello::Avviso, "file scelto interrotto non ripreso", {{"errore", error_text(fatta.error())}});
      }
    }
    forget_file_in_sigillo(*engine, id);
  }
}

// Moves the recording out of the note but leaves its voice data and reply id in place, which
// send_voice_note reads after this call.
UploadRequest voice_note_upload(NotaVocale& nota, Destinazione destinazione) {
  return UploadRequest{std::move(nota.registrazione), std::move(destinazione), "vocale", nota.mime, false, true, false};
}

UploadRequest sticker_upload(std::filesystem::path immagine, Destinazione destinazione, bool park_now) {
  return UploadRequest{std::move(immagine), std::move(destinazione), "sticker", "image/png", false, true, park_now};
}

boost::asio::awaitable<Result<std::string>> send_claimed_upload(std::shared_ptr<Engine> engine, std::string username,
                                                              std::uint64_t numero, CorpoDelCaricato corpo) {
  // If the claim fails there is nothing to settle, so the error goes straight back. From here on
  // every way out has to pass through settle_after_send.
  QV_CO_TRY(auto caricato, claim_for_send(*engine, numero, username, 0));
  // A photo seen a limited number of times is never fetched straight from us: it goes up first.
  if (caricato.allegato.in_arrivo && caricato.allegato.visioni) {
    if (auto su = co_await upload_on_request(engine, caricato.allegato.id); !su) {
      settle_after_send(*engine, numero, caricato, false, false);
      co_return std::unexpected(std::move(su).error());
    }
    // Cleared before the reference is copied, so the body describes an uploaded file. A
    // limited-view photo that was still arriving therefore skips the direct offer below, and can
    // have its local file removed once sent.
    caricato.allegato.in_arrivo = false;
  }
  const protocol::AttachmentRef ref = caricato.allegato;
  SendRequest richiesta{SendTarget{SendTarget::ByName{username}}, corpo(ref), ref};
  auto inviato = co_await send_to_peer(engine, std::move(richiesta));
  settle_after_send(*engine, numero, caricato, inviato.has_value(), inviato.has_value());
  // Offered after a successful send, and just for a file that has not gone up yet.
  if (inviato && ref.in_arrivo) direct_file_offer_peers(*engine, username, ref.id);
  // The local copy of a limited-view file goes once the message is out, unless the upload still
  // holds its token.
  if (inviato && ref.visioni && !upload_holds_token(*engine, ref.id)) remove_media_file(engine->media, ref.id);
  co_return inviato;
}

boost::asio::awaitable<Result<std::string>> send_uploaded_attachment(std::shared_ptr<Engine> engine, std::string username,
                                                                   std::string didascalia, std::uint64_t numero,
                                                                   std::optional<std::string> reply_to) {
  // Refused before the claim, so the upload stays ready and can be sent again without the caption.
  QV_CO_TRY_VOID(refuse_caption_of_limited_view(*engine, numero, didascalia));
  // Captures this coroutine's parameters by reference, which holds because the send is awaited
  // below while they are still alive.
  CorpoDelCaricato corpo = [&](const protocol::AttachmentRef& ref) { return B{B::Attachment{didascalia, ref, reply_to}}; };
  co_return co_await send_claimed_upload(engine, std::move(username), numero, std::move(corpo));
}

boost::asio::awaitable<Result<std::string>> send_voice_note(std::shared_ptr<Engine> engine, std::string username,
                                                          NotaVocale nota) {
  QV_CO_TRY(auto contesto, attachment_context(*engine));
  auto richiesta = voice_note_upload(nota, Destinazione{TipoDestinazione::peer, username});
  QV_CO_TRY(auto caricato, co_await upload_attachment(contesto->ctx, std::move(richiesta)));
  const auto voce = nota.voce;
  const auto reply_to = nota.reply_to;
  CorpoDelCaricato corpo = [voce, reply_to](const protocol::AttachmentRef& ref) {
    // The reference arrives const, so the voice data goes onto a copy.
    protocol::AttachmentRef con_voce = ref;
    con_voce.voice = voce;
    return B{B::Attachment{std::string(), std::move(con_voce), reply_to}};
  };
  // The upload was made inside this call and its number is not handed to the caller, so it has to
  // be released here when no message takes it.
  co_return co_await release_unless_sent(
      engine, caricato.numero, send_claimed_upload(engine, std::move(username), caricato.numero, std::move(corpo)));
}

boost::asio::awaitable<Result<std::string>> send_sticker(std::shared_ptr<Engine> engine, std::string username,
                                                       std::filesystem::path immagine, std::optional<std::string> emoji,
                                                       bool park_now) {
  auto richiesta = sticker_upload(std::move(immagine), Destinazione{TipoDestinazione::peer, username}, park_now);
  QV_CO_TRY(auto caricato, co_await upload_for_destination(engine, std::move(richiesta)));
  CorpoDelCaricato corpo = [emoji](const protocol::AttachmentRef& ref) { return B{B::Sticker{ref, emoji}}; };
  // As for voice notes, the upload number stays inside this call, and a failed send must release
  // it here.
  co_return co_await release_unless_sent(
      engine, caricato.numero, send_claimed_upload(engine, std::move(username), caricato.numero, std::move(corpo)));
}

}  // namespace qv::client
