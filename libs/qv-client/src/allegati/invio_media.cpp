/*
 * Turns finished attachment uploads into sent messages and undoes the ones whose send fails. An
 * upload yields an entry known by its number; send_claimed_upload claims that entry, wraps its
 * reference in a message body, sends it and settles the claim according to the outcome. Captioned
 * attachments, voice notes and stickers differ in the body they build and in what a failed send
 * leaves behind. The shared state is the engine's table of uploads and the store's upload records,
 * each behind its own lock, and neither lock is held here across a co_await.
 */
#include "qv/client/allegati/invio_media.hpp"

#include <algorithm>

#include "qv/client/allegati/caricamenti.hpp"
#include "qv/client/allegati/contesto.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/invio/ingresso.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "errore/esiti.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

constexpr std::string_view kAreaInvioMedia = "qv_client::engine";

// For bookkeeping that must not change the outcome of a send: the store's error is logged and the
// caller goes on.
void avvisa_invio_media(std::string messaggio, const store::StoreError& e) {
  esecuzione::registra({esecuzione::Livello::Avviso, std::string(kAreaInvioMedia), std::move(messaggio), {{"errore", e.text()}}});
}

// A missing record and a failed read both answer false, so callers then act as if there were no
// reservation. It takes the store lock itself, which is why callers ask before taking that lock.
bool holds_token(Engine& engine, std::string_view id) {
  auto store = engine.store.lock();
  auto record = store::caricamento_get(*store, id);
  return record && *record && (*record)->gettone;
}

// The upload record goes once the finished upload is taken, unless it still holds a reservation.
void release_ready_upload_record(Engine& engine, std::string_view id) {
  // One lock covers the read and the delete, so no reservation can be written between the check
  // and the removal.
  auto store = engine.store.lock();
  auto record = store::caricamento_get(*store, id);
  if (!record) return avvisa_invio_media("caricamento pronto non tolto dal magazzino", record.error());
  if (*record && (*record)->gettone) return;
  if (auto tolto = store::delete_caricamento(*store, id); !tolto) avvisa_invio_media("caricamento pronto non tolto dal magazzino", tolto.error());
}

// Empty text counts as blank, and so do the codes 9 to 13 and the space. The bytes of non-ASCII
// spaces count as text.
bool is_blank(std::string_view testo) {
  return std::all_of(testo.begin(), testo.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Copies the entry without claiming it, so it may be gone by the time a claim is tried.
std::optional<Caricato> peek_finished_upload(Engine& engine, std::uint64_t numero) {
  auto c = engine.caricamenti.lock();
  const auto it = c->pronti.find(numero);
  if (it == c->pronti.end()) return std::nullopt;
  return it->second;
}

// A voice note or a sticker whose send fails leaves nothing behind.
boost::asio::awaitable<Esito<std::string>> send_or_release(std::shared_ptr<Engine> engine, std::string username,
                                                          std::uint64_t numero, CorpoDelCaricato corpo) {
  auto inviato = co_await send_claimed_upload(engine, std::move(username), numero, std::move(corpo));
  // This must follow the failed send, which by then has given its claim back. The cleanup's own
  // answer is dropped, and the caller gets the error of the send.
  if (!inviato) co_await settle_attachment_upload(engine, numero);
  co_return inviato;
}

}  // namespace

// "/tmp/foto.jpg" gives "foto.jpg", while "/tmp/" has an empty last component and gives
// "allegato", as does a name that is not valid UTF-8.
std::string upload_file_name(const std::filesystem::path& percorso) {
  const std::string nome = percorso.filename().string();
  if (nome.empty() || nome == "." || nome == ".." || !regole::is_valid_utf8(as_bytes(nome))) return "allegato";
  return nome;
}

// The comparison is exact, so the username must already be normalized. Someone who is not among
// the contacts passes; a contact list that cannot be read refuses.
std::expected<void, ClientError> refuse_blocked_peer(Engine& engine, std::string_view username) {
  auto store = engine.store.lock();
  auto contatti = store::list_contacts(*store);
  if (!contatti) return std::unexpected(client_error_from_store(contatti.error()));
  for (const auto& c : *contatti) {
    if (c.username == username && c.blocked) return std::unexpected(errore<Codice::bloccato>(std::string(username)));
  }
  return {};
}

boost::asio::awaitable<Esito<AllegatoCaricato>> upload_for_destination(std::shared_ptr<Engine> engine,
                                                                      UploadRequest richiesta) {
  // Groups are turned away before the name is looked at, so a group choice from upload_chosen_file
  // ends here with this error.
  if (richiesta.destinazione.tipo == TipoDestinazione::gruppo) {
    co_return std::unexpected(errore<Codice::gruppo>("gruppo sconosciuto"));
  }
  auto nome = protocol::normalize_username(richiesta.destinazione.testo);
  if (!nome) co_return std::unexpected(client_error_from_protocol(nome.error()));
  // The normalized spelling replaces the typed one, so the block check and the upload work on the
  // same name. Both come before the upload starts, and a blocked peer costs no transfer.
  richiesta.destinazione.testo = *nome;
  if (auto bloccato = refuse_blocked_peer(*engine, *nome); !bloccato) co_return std::unexpected(bloccato.error());
  auto contesto = attachment_context(*engine);
  if (!contesto) co_return std::unexpected(contesto.error());
  co_return co_await upload_attachment((*contesto)->ctx, std::move(richiesta));
}

boost::asio::awaitable<Esito<AllegatoCaricato>> upload_chosen_file(std::shared_ptr<Engine> engine, FileScelto file) {
  UploadRequest richiesta{file.percorso,
                          Destinazione{file.gruppo ? TipoDestinazione::gruppo : TipoDestinazione::peer, file.destinazione},
                          upload_file_name(file.percorso),
                          file.mime,
                          false,
                          true,
                          file.park_now};
  co_return co_await upload_for_destination(engine, std::move(richiesta));
}

boost::asio::awaitable<Esito<std::string>> send_claimed_upload(std::shared_ptr<Engine> engine, std::string username,
                                                              std::uint64_t numero, CorpoDelCaricato corpo) {
  // A claim that fails returns before any record or table entry has been touched.
  auto caricato = claim_upload_entry(engine->caricamenti, numero, username, 0);
  if (!caricato) co_return std::unexpected(caricato.error());
  const protocol::AttachmentRef ref = caricato->allegato;
  // The record is taken away before the send, so settle_claimed_upload has to write it back if the
  // send fails. A record with a reservation stays, and that is the case the next call registers as
  // waiting.
  release_ready_upload_record(*engine, ref.id);
  register_waiting_upload(*engine, numero, *caricato);
  SendRequest richiesta{SendTarget{SendTarget::ByName{username}}, corpo(ref), ref};
  auto inviato = co_await send_to_peer(engine, std::move(richiesta));
  settle_claimed_upload(*engine, numero, *caricato, inviato.has_value());
  // Takes back what register_waiting_upload added. After a successful send the waiting entry
  // stays, since its reservation is still open.
  if (!inviato) forget_upload(*engine, ref.id);
  // The local copy of a view-limited attachment goes once it is sent, but not while its record
  // still holds a reservation.
  if (inviato && ref.visioni && !holds_token(*engine, ref.id)) remove_media_file(engine->media, ref.id);
  co_return inviato;
}

// With sta true the message stands and the finished entry is erased. Otherwise the upload is put
// back as it was before the claim, so that it can be sent again or cancelled.
void settle_claimed_upload(Engine& engine, std::uint64_t numero, const Caricato& caricato, bool sta) {
  if (sta) {
    engine.caricamenti.lock()->pronti.erase(numero);
    return;
  }
  // A record that still has its token was never deleted, so only the other case needs writing
  // again.
  if (!holds_token(engine, caricato.allegato.id)) {
    auto store = engine.store.lock();
    // An empty token string means no reservation and is stored as an absent value, which is what
    // holds_token tests.
    const std::optional<std::string> gettone =
        caricato.gettone.empty() ? std::nullopt : std::optional<std::string>(caricato.gettone);
    if (auto scritto = store::caricamento_begin(*store, caricato.allegato.id, gettone, caricato.dichiarato); !scritto) {
      avvisa_invio_media("caricamento aperto non ricordato nel magazzino", scritto.error());
    }
  }
  // Last, so that the record has been written before the entry can be claimed again. A failed
  // write is only logged and does not keep the claim.
  release_claimed_upload(engine.caricamenti, numero);
}

// Does nothing for an upload without a reservation. Otherwise it fills both tables under one lock,
// and try_emplace leaves entries that are already there as they are.
void register_waiting_upload(Engine& engine, std::uint64_t numero, const Caricato& caricato) {
  if (!holds_token(engine, caricato.allegato.id)) return;
  TransferItem item;
  item.chiave = numero;
  item.filename = caricato.allegato.filename;
  item.mime = caricato.allegato.mime;
  item.destinazione = caricato.destinazione;
  item.gruppo = caricato.gruppo != 0;
  item.byte_totali = caricato.dichiarato;
  item.fase = Fase::in_coda;
  auto controllo = std::make_shared<ControlloCaricamento>();
  controllo->attachment_id = caricato.allegato.id;
  auto c = engine.caricamenti.lock();
  // The control is copied here and moved on the next line. In the opposite order this entry could
  // be left with a null pointer.
  c->in_corso.try_emplace(numero, Caricamenti::Voce{std::move(item), controllo});
  c->parcheggiati.try_emplace(caricato.allegato.id, numero, std::move(controllo));
}

void forget_upload(Engine& engine, std::string_view attachment_id) {
  auto c = engine.caricamenti.lock();
  const auto it = c->parcheggiati.find(attachment_id);
  if (it == c->parcheggiati.end()) return;
  // The number is read through the iterator, so this erase comes before the one that invalidates
  // it.
  c->in_corso.erase(it->second.first);
  c->parcheggiati.erase(it);
}

// Answers true only if a finished upload was taken out of the table; for every other outcome of
// cancel_upload nothing else is touched.
boost::asio::awaitable<bool> settle_attachment_upload(std::shared_ptr<Engine> engine, std::uint64_t numero) {
  auto esito = cancel_upload(engine->caricamenti, numero);
  const auto* tolto = std::get_if<ProntoTolto>(&esito);
  if (!tolto) co_return false;
  const auto& c = tolto->caricato;
  // Without a token there is nothing to cancel on the server. With one, a failed cancel leads to
  // abandoning the record below instead of deleting it, while the local file goes either way.
  bool liberato = c.gettone.empty();
  if (!liberato) liberato = static_cast<bool>(co_await trasporto::cancel_blob_upload(*engine->net, c.allegato.id, c.gettone));
  remove_media_file(engine->media, c.allegato.id);
  // Locked only now, so the store is not held while the network answers.
  auto store = engine->store.lock();
  auto fatto = liberato ? store::delete_caricamento(*store, c.allegato.id) : store::abandon_caricamento(*store, c.allegato.id);
  if (!fatto) avvisa_invio_media("caricamento non aggiornato nel magazzino", fatto.error());
  co_return true;
}

boost::asio::awaitable<Esito<std::string>> send_uploaded_attachment(std::shared_ptr<Engine> engine, std::string username,
                                                                   std::string didascalia, std::uint64_t numero,
                                                                   std::optional<std::string> reply_to) {
  // Checked before the claim, so a refusal leaves the upload ready for another try. If the entry
  // is not found, the claim below reports it.
  if (auto pronto = peek_finished_upload(*engine, numero); pronto && pronto->allegato.visioni && !is_blank(didascalia)) {
    co_return std::unexpected(errore<Codice::backup>("una foto a vista limitata parte senza didascalia"));
  }
  // The captures refer to this coroutine's own parameters, which live in its frame until the
  // awaited send has finished.
  CorpoDelCaricato corpo = [&](const protocol::AttachmentRef& ref) { return B{B::Attachment{didascalia, ref, reply_to}}; };
  co_return co_await send_claimed_upload(engine, std::move(username), numero, std::move(corpo));
}

boost::asio::awaitable<Esito<std::string>> send_voice_note(std::shared_ptr<Engine> engine, std::string username,
                                                          NotaVocale nota) {
  auto contesto = attachment_context(*engine);
  if (!contesto) co_return std::unexpected(contesto.error());
  UploadRequest richiesta{std::move(nota.registrazione), Destinazione{TipoDestinazione::peer, username}, "vocale",
                          nota.mime, false, true, false};
  auto caricato = co_await upload_attachment((*contesto)->ctx, std::move(richiesta));
  if (!caricato) co_return std::unexpected(caricato.error());
  const auto voce = nota.voce;
  const auto reply_to = nota.reply_to;
  // The voice data is set on a copy of the reference, since the upload knows nothing of it and
  // hands out a const one.
  CorpoDelCaricato corpo = [voce, reply_to](const protocol::AttachmentRef& ref) {
    protocol::AttachmentRef con_voce = ref;
    con_voce.voice = voce;
    return B{B::Attachment{std::string(), std::move(con_voce), reply_to}};
  };
  co_return co_await send_or_release(engine, std::move(username), caricato->numero, std::move(corpo));
}

// A failed upload returns before there is a number to settle; from then on send_or_release cleans
// up after a failed send.
boost::asio::awaitable<Esito<std::string>> send_sticker(std::shared_ptr<Engine> engine, std::string username,
                                                       std::filesystem::path immagine, std::optional<std::string> emoji,
                                                       bool park_now) {
  UploadRequest richiesta{std::move(immagine), Destinazione{TipoDestinazione::peer, username}, "sticker", "image/png",
                          false, true, park_now};
  auto caricato = co_await upload_for_destination(engine, std::move(richiesta));
  if (!caricato) co_return std::unexpected(caricato.error());
  CorpoDelCaricato corpo = [emoji](const protocol::AttachmentRef& ref) { return B{B::Sticker{ref, emoji}}; };
  co_return co_await send_or_release(engine, std::move(username), caricato->numero, std::move(corpo));
}

}  // namespace qv::client
