/*
 * Takes an attachment from a picked file to the message that carries it. The recipient is checked
 * before the upload starts; claim_for_send then takes the finished upload by its number, and
 * settle_after_send drops it or makes it claimable again, while settle_attachment_upload gives it
 * up. State is split between the in-memory registry and the upload records in the store, each
 * behind its own lock. Store failures while tidying records are logged and do not fail the send.
 */
#include "allegati/pronti.hpp"

#include <algorithm>

#include "allegati/stato_dell_area.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/expected.hpp"
#include "annotatore.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/allegati/file_in_sigillo.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

void avvisa_pronti(std::string messaggio, const store::StoreError& e) {
  kAnnotaMotore.con_errore(esecuzione::Livello::Avviso, std::move(messaggio), e.text());
}

}  // namespace

void forget_file_in_sigillo(Engine& engine, std::string_view id) {
  if (auto tolta = store::file_in_sigillo_delete(*engine.store.lock(), id); !tolta) {
    avvisa_pronti("nota del file in sigillo non tolta", tolta.error());
  }
}

// A failed read answers false, just like a missing record or one without a token.
bool upload_holds_token(Engine& engine, std::string_view id) {
  auto store = engine.store.lock();
  auto record = store::caricamento_get(*store, id);
  return record && *record && (*record)->gettone;
}

void forget_ready_upload(Engine& engine, const Caricato& caricato) {
  if (caricato.in_attesa) return;
  const std::string& id = caricato.allegato.id;
  auto store = engine.store.lock();
  auto record = store::caricamento_get(*store, id);
  if (!record) return avvisa_pronti("caricamento pronto non tolto dal magazzino", record.error());
  // A record that still holds a token stays, because register_waiting_upload looks for that token
  // right after the claim.
  if (*record && (*record)->gettone) return;
  if (auto tolto = store::delete_caricamento(*store, id); !tolto) avvisa_pronti("caricamento pronto non tolto dal magazzino", tolto.error());
}

std::string upload_file_name(const std::filesystem::path& percorso) {
  const std::string nome = percorso.filename().string();
  // A path ending in a slash has an empty last part and takes the fallback name, as do the two
  // directory names; "/foto/gatto.png" gives "gatto.png".
  if (nome.empty() || nome == "." || nome == ".." || !regole::is_valid_utf8(as_bytes(nome))) return "allegato";
  return nome;
}

// True only when the path already equals its canonical form, part by part. A relative path, a
// symbolic link along the way or a file that is gone gives false.
bool still_as_chosen(const std::filesystem::path& percorso) {
  std::error_code e;
  const auto canonico = std::filesystem::canonical(percorso, e);
  return !e && std::ranges::equal(canonico, percorso);
}

// A username that is not among the contacts passes. The store lock ends on return, so it is not
// held during the upload that follows.
std::expected<void, ClientError> refuse_blocked_peer(Engine& engine, std::string_view username) {
  auto store = engine.store.lock();
  auto contatti = store::list_contacts(*store);
  if (!contatti) return std::unexpected(client_error_from_store(contatti.error()));
  for (const auto& c : *contatti) {
    if (c.username == username && c.blocked) return std::unexpected(errore<Codice::bloccato>(std::string(username)));
  }
  return {};
}

// The engine is taken by value so that the coroutine frame keeps it alive while the upload is
// suspended.
boost::asio::awaitable<Result<AllegatoCaricato>> upload_for_destination(std::shared_ptr<Engine> engine,
                                                                      UploadRequest richiesta) {
  if (richiesta.destinazione.tipo == TipoDestinazione::gruppo) {
    co_return std::unexpected(errore<Codice::gruppo>("gruppo sconosciuto"));
  }
  auto nome = protocol::normalize_username(richiesta.destinazione.testo);
  if (!nome) co_return std::unexpected(client_error_from_protocol(nome.error()));
  // The normalized name replaces the typed one, so the blocked check and the upload work on the
  // same spelling.
  richiesta.destinazione.testo = *nome;
  QV_CO_TRY_VOID(refuse_blocked_peer(*engine, *nome));
  QV_CO_TRY(auto contesto, attachment_context(*engine));
  co_return co_await upload_attachment(contesto->ctx, std::move(richiesta));
}

UploadRequest chosen_file_upload(FileScelto file) {
  // The file a chosen link names is read, under the name chosen; a path that does not resolve is
  // left for the read to refuse with its reason.
  std::error_code e;
  auto risolto = std::filesystem::canonical(file.percorso, e);
  // The file name comes from the chosen path, not the resolved one: a link "foto.jpg" pointing to
  // "/dati/8f2a" is read from the latter and uploaded as "foto.jpg". Values are matched by
  // position, so the trailing flags must keep the order of the struct.
  return UploadRequest{e ? file.percorso : std::move(risolto),
                       Destinazione{file.gruppo ? TipoDestinazione::gruppo : TipoDestinazione::peer, file.destinazione},
                       upload_file_name(file.percorso),
                       file.mime,
                       false,
                       true,
                       file.park_now,
                       file.park_now};
}

boost::asio::awaitable<Result<AllegatoCaricato>> upload_chosen_file(std::shared_ptr<Engine> engine, FileScelto file) {
  auto richiesta = chosen_file_upload(std::move(file));
  co_return co_await upload_for_destination(engine, std::move(richiesta));
}

Result<Caricato> claim_for_send(Engine& engine, std::uint64_t numero, std::string_view destinazione,
                                std::uint8_t gruppo) {
  auto caricato = claim_upload_entry(stato_di(engine.allegati).caricamenti, numero, destinazione, gruppo);
  if (!caricato) return std::unexpected(caricato.error());
  // Must come before registration: it removes a finished record without a token, and what survives
  // with a token is then listed as waiting.
  forget_ready_upload(engine, *caricato);
  register_waiting_upload(engine, numero, *caricato);
  return caricato;
}

// The two flags act separately. `sta` decides whether the upload leaves the ready list or can be
// claimed again; `riuscito` decides whether the waiting entry added at claim time stays in the
// registry.
void settle_after_send(Engine& engine, std::uint64_t numero, const Caricato& caricato, bool sta, bool riuscito) {
  release_upload_claim(engine, numero, caricato, sta);
  if (!riuscito) forget_upload(engine, caricato.allegato.id);
}

Result<void> refuse_caption_of_limited_view(Engine& engine, std::uint64_t numero, std::string_view didascalia) {
  // Copied out inside the block, so the registry lock is released before the caption is examined.
  std::optional<Caricato> pronto;
  {
    auto c = stato_di(engine.allegati).caricamenti.lock();
    if (const auto it = c->pronti.find(numero); it != c->pronti.end()) pronto = it->second;
  }
  // An empty caption counts as blank, and so does one made of ASCII spaces, tabs and line breaks,
  // such as " \n". Other Unicode spaces count as text.
  const bool blank = std::all_of(didascalia.begin(), didascalia.end(),
                                 [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
  // An upload number that is not in the ready list passes here.
  if (pronto && pronto->allegato.visioni && !blank) {
    return std::unexpected(errore<Codice::backup>("una foto a vista limitata parte senza didascalia"));
  }
  return {};
}

void release_upload_claim(Engine& engine, std::uint64_t numero, const Caricato& caricato, bool sta) {
  forget_file_in_sigillo(engine, caricato.allegato.id);
  if (sta) {
    stato_di(engine.allegati).caricamenti.lock()->pronti.erase(numero);
    return;
  }
  // The claim may have deleted the record, so it is written again before the upload becomes
  // claimable. An empty token is stored as no token. The inner block ends the store lock before
  // the registry is touched.
  if (!upload_holds_token(engine, caricato.allegato.id)) {
    auto store = engine.store.lock();
    const std::optional<std::string> gettone =
        caricato.gettone.empty() ? std::nullopt : std::optional<std::string>(caricato.gettone);
    if (auto scritto = store::caricamento_begin(*store, caricato.allegato.id, gettone, caricato.dichiarato); !scritto) {
      avvisa_pronti("caricamento aperto non ricordato nel magazzino", scritto.error());
    }
  }
  release_claimed_upload(stato_di(engine.allegati).caricamenti, numero);
}

void register_waiting_upload(Engine& engine, std::uint64_t numero, const Caricato& caricato) {
  if (!upload_holds_token(engine, caricato.allegato.id)) return;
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
  auto c = stato_di(engine.allegati).caricamenti.lock();
  // Both maps are filled under one lock and share the same control object. The first is keyed by
  // upload number, the second by attachment id and holding the number, which is how forget_upload
  // finds its way back. try_emplace leaves an existing entry untouched.
  c->in_corso.try_emplace(numero, Caricamenti::Voce{std::move(item), controllo});
  c->parcheggiati.try_emplace(caricato.allegato.id, numero, std::move(controllo));
}

void forget_upload(Engine& engine, std::string_view attachment_id) {
  auto c = stato_di(engine.allegati).caricamenti.lock();
  const auto it = c->parcheggiati.find(attachment_id);
  if (it == c->parcheggiati.end()) return;
  // The number is read through the iterator, so this erase has to precede the next one. An id that
  // is not parked is a no-op.
  c->in_corso.erase(it->second.first);
  c->parcheggiati.erase(it);
}

boost::asio::awaitable<bool> settle_attachment_upload(std::shared_ptr<Engine> engine, std::uint64_t numero) {
  auto esito = cancel_upload(stato_di(engine->allegati).caricamenti, numero);
  const auto* tolto = std::get_if<ProntoTolto>(&esito);
  // Only an upload that was ready and has now been taken out is settled here; other outcomes of
  // the cancellation answer false.
  if (!tolto) co_return false;
  const auto& c = tolto->caricato;
  // Without a token there is no reservation to cancel on the service, so the upload counts as
  // released at once.
  bool liberato = c.gettone.empty();
  if (!liberato) liberato = static_cast<bool>(co_await trasporto::cancel_blob_upload(*engine->net, c.allegato.id, c.gettone));
  remove_media_file(engine->media, c.allegato.id);
  forget_file_in_sigillo(*engine, c.allegato.id);
  // Locked after the network call, so the store is not held while the coroutine is suspended. The
  // record is deleted when the release succeeded and otherwise marked through abandon_caricamento;
  // a failure of either is logged and the answer is still true.
  auto store = engine->store.lock();
  auto fatto = liberato ? store::delete_caricamento(*store, c.allegato.id) : store::abandon_caricamento(*store, c.allegato.id);
  if (!fatto) avvisa_pronti("caricamento non aggiornato nel magazzino", fatto.error());
  co_return true;
}

}  // namespace qv::client
