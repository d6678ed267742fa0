/*
 * Takes the stored identity to an authenticated websocket. `connect_and_authenticate` settles any
 * pending re-entry, checks that signing is allowed, opens the socket, signs the nonce that came
 * with the connection and waits for a single answer. Key maintenance starts only after a
 * confirmation. Each stage that fails returns its error and ends the attempt. The helpers that
 * read or write the store are synchronous and take its lock for themselves, so it is not held
 * across an await.
 */
#include "sessione/autenticazione.hpp"

#include <atomic>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "qv/client/chiavi.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "sessione/frame.hpp"
#include "sessione/nomi.hpp"
#include "qv/crypto/curve25519.hpp"
#include "annotatore.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/rinnovi.hpp"
#include "qv/store/base/meta.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using protocol::ClientFrame;
using protocol::ServerFrame;

// Names of entries kept in the store's meta data. Changing a spelling would leave values already
// written under the old one unread.
constexpr std::string_view kGenerazioneDispositivo = "generazione_dispositivo";
constexpr std::string_view kGenerazioneConfermata = "generazione_confermata";
constexpr std::string_view kCorredoRifatto = "corredo_rifatto_24_settembre";
constexpr int kSecondiDellaConferma = 15;

void avviso(std::string messaggio) { sessione::annota(esecuzione::Livello::Avviso, std::move(messaggio)); }

std::expected<trasporto::WebsocketConnection, ClientError> as_client_result(
    std::expected<trasporto::WebsocketConnection, trasporto::ErroreDellaPresa> r) {
  if (!r) return std::unexpected(client_error_from_websocket(r.error()));
  return std::move(*r);
}

std::expected<store::Identity, ClientError> identity_to_authenticate(Engine& engine) {
  auto identity = store::identity_load(*engine.store.lock());
  if (identity) return std::move(*identity);
  // Only a missing identity means the device is not registered. Other store errors keep their own
  // meaning, so a failing read does not look like an absent account.
  if (identity.error().kind == store::StoreError::Kind::NoIdentity) return std::unexpected(errore<Codice::non_registrato>());
  return std::unexpected(client_error_from_store(identity.error()));
}

boost::asio::awaitable<std::expected<trasporto::WebsocketConnection, ClientError>> open_websocket(
    Engine& engine, const trasporto::ConnettoreDiPrese& connettore) {
  // A client holding only the list built into it takes the service's first: that list changes the
  // trust every connection is made under, and a session opened before it would be dropped and
  // opened again the moment it came.
  if (!engine.net->held_name_list().second) co_await refresh_name_list_task(engine);
  auto out = as_client_result(co_await trasporto::connect_websocket(*engine.net, connettore));
  std::string_view base = engine.config.service_base_url;
  // One failed walk earns at most one renewal of the name list and one second walk. Without a
  // configured base the first error stands. Trailing slashes are stripped so that the path is
  // joined with exactly one: a base ending in two slashes loses both.
  if (!out && !base.empty()) {
    while (base.ends_with('/')) base.remove_suffix(1);
    std::string indirizzo = std::string(base) + "/v1/identita/elenco";
    const auto rinnovo = co_await engine.net->refresh_name_list(std::move(indirizzo));
    // With any other result `out` still holds the error of the first walk, and that is what the
    // caller gets.
    if (rinnovo.esito == trasporto::EsitoDelRinnovo::Accolto) {
      out = as_client_result(co_await trasporto::connect_websocket(*engine.net, connettore));
    }
  }
  // Runs after a failed connection too, because the list may have been renewed even though no
  // socket opened.
  store_name_list(engine);
  co_return out;
}

struct Generazioni {
  Uuid device;
  // Zero means that no generation is presented.
  std::uint64_t da_mandare = 0;
};

std::expected<Generazioni, ClientError> read_generations(Engine& engine) {
  // One lock covers the three reads, so the device id and both counters belong to the same state
  // of the store.
  auto store = engine.store.lock();
  auto device = store::device_id_get(*store);
  if (!device) return std::unexpected(client_error_from_store(device.error()));
  auto dispositivo = store::meta_decimal_get(*store, kGenerazioneDispositivo);
  auto confermata = store::meta_decimal_get(*store, kGenerazioneConfermata);
  if (!dispositivo) return std::unexpected(client_error_from_store(dispositivo.error()));
  if (!confermata) return std::unexpected(client_error_from_store(confermata.error()));
  // The higher counter wins: 3 for the device and 5 confirmed sends 5. If both are 0 the frame
  // carries no generation.
  return Generazioni{*device, std::max(*dispositivo, *confermata)};
}

std::expected<std::string, ClientError> authenticate_frame(const store::Identity& identity, const Generazioni& g,
                                                           const std::string& nonce) {
  // The signature covers the nonce, the address and the device, which ties it to this connection's
  // challenge.
  auto transcript = protocol::ws_auth_transcript(nonce, identity.address, g.device);
  if (!transcript) return std::unexpected(errore<Codice::autenticazione_non_riuscita>());
  ClientFrame::Authenticate frame{identity.address, g.device, crypto::ed25519_sign(identity.keys.signing_seed, *transcript),
                                  std::nullopt, 1};
  if (g.da_mandare != 0) {
    // The generation has a signature of its own, over a transcript that also includes the number.
    // If that transcript cannot be built the attempt ends; the frame is not sent without it.
    auto gt = protocol::generazione_transcript(nonce, identity.address, g.device, g.da_mandare);
    if (!gt) return std::unexpected(errore<Codice::autenticazione_non_riuscita>());
    frame.generazione = protocol::GenerazionePresentata{g.da_mandare, crypto::ed25519_sign(identity.keys.signing_seed, *gt)};
  }
  return protocol::client_frame_to_json({std::move(frame)});
}

// Exactly one message decides: `Authenticated`, or the failure it stands for.
boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> await_confirmation(
    Engine& engine, const std::shared_ptr<trasporto::Presa>& presa) {
  // At the deadline the socket is shut, which ends the read.
  auto scaduta = std::make_shared<std::atomic<bool>>(false);
  const auto quando = esecuzione::scadenza_tra(*engine.orologio, std::chrono::seconds(kSecondiDellaConferma));
  esecuzione::TaskHandle guardia;
  if (quando) {
    // The lambda receives everything as parameters because a coroutine keeps its parameters in its
    // frame, while captures would die with the temporary lambda. The weak pointer keeps the guard
    // from holding the socket open, and the shared flag stays valid whichever side ends first.
    guardia = esecuzione::spawn_task(
        co_await boost::asio::this_coro::executor,
        [](std::shared_ptr<esecuzione::Orologio> o, esecuzione::Istante q, std::weak_ptr<trasporto::Presa> debole,
           std::shared_ptr<std::atomic<bool>> s) -> boost::asio::awaitable<void> {
          co_await o->fino_a(q);
          *s = true;
          // The flag is set before the close. The close is what ends the read, and the reader must
          // then find the flag already true.
          if (auto p = debole.lock()) co_await p->chiudi();
        }(engine.orologio, *quando, presa, scaduta));
  }
  const auto messaggio = co_await presa->leggi();
  // Once a message is in, the guard must go, or it would later shut a socket that was confirmed.
  guardia.cancel();
  // Checked before the message itself. Without the flag a timeout would look like a connection the
  // service closed, and it would be reported as failed authentication instead of a network error.
  // An answer that comes in just as the deadline passes counts as late.
  if (*scaduta) {
    avviso("autenticazione senza risposta");
    co_return std::unexpected(
        errore<Codice::rete>(fmt::format("nessuna conferma dell'autenticazione entro {} secondi", kSecondiDellaConferma)));
  }
  if (messaggio.tipo != trasporto::MessaggioDellaPresa::Tipo::Testo) {
    avviso("connessione chiusa dopo l'autenticazione");
    co_return std::unexpected(errore<Codice::autenticazione_non_riuscita>());
  }
  // A confirmation yields the number of one-time prekeys the service holds, and an error frame is
  // translated. Text that does not parse and any other frame both end in the failure below.
  auto frame = protocol::parse_server_frame(messaggio.testo);
  if (frame) {
    if (const auto* a = std::get_if<ServerFrame::Authenticated>(&frame->value)) co_return a->counts.one_time_prekeys;
    if (const auto* e = std::get_if<ServerFrame::Error>(&frame->value)) {
      co_return std::unexpected(client_error_from_service(e->message, e->codice));
    }
  }
  avviso("autenticazione non confermata");
  co_return std::unexpected(errore<Codice::autenticazione_non_riuscita>());
}

// Whether the key bundle waits to be republished.
bool republication_pending(Engine& engine, std::uint64_t generazione) {
  auto store = engine.store.lock();
  // Called after the confirmation, so the number that was sent can be recorded as confirmed. With
  // 0 nothing was sent and nothing is raised.
  if (generazione != 0) (void)store::generazione_confermata_raise(*store, generazione);
  // Acts only when the marker is known to be absent, not when reading it failed. The request to
  // republish is written before the marker, so a stop between the two asks again instead of losing
  // the request.
  if (auto rifatto = store::corredo_rifatto_present(*store); rifatto && !*rifatto) {
    (void)store::meta_put(*store, store::kCorredoDaRipubblicare, as_bytes("1"));
    (void)store::meta_put(*store, kCorredoRifatto, as_bytes("1"));
  }
  auto pending = store::corredo_da_ripubblicare_present(*store);
  // A failed read counts as nothing pending.
  return pending && *pending;
}

}  // namespace

ClientError client_error_from_websocket(const trasporto::ErroreDellaPresa& e) {
  // A failed authentication drops the transport's text; any other failure keeps it as the detail
  // of a network error.
  if (e.autenticazione) return errore<Codice::autenticazione_non_riuscita>();
  return errore<Codice::rete>(e.testo);
}

boost::asio::awaitable<Result<void>> before_connecting(Engine& engine) {
  if (auto resumed = co_await resume_pending_rientro(engine); !resumed) co_return std::unexpected(std::move(resumed).error());
  co_await refresh_reentered_contacts(engine);
  co_return Result<void>{};
}

boost::asio::awaitable<Result<SessioneAutenticata>> connect_and_authenticate(Engine& engine,
                                                       const trasporto::ConnettoreDiPrese& connettore) {
  if (auto ready = co_await before_connecting(engine); !ready) co_return std::unexpected(std::move(ready).error());
  // Loaded after the re-entry work, which can empty the store, so an identity that is gone by then
  // is not used to sign.
  auto identity = identity_to_authenticate(engine);
  if (!identity) co_return std::unexpected(std::move(identity).error());
  // Both refusals come before the socket is opened, so an attempt that may not sign costs no
  // connection.
  if (engine.net->passaggio()) co_return std::unexpected(errore<Codice::passaggio_in_corso>());
  if (auto may = engine.net->check_may_sign(); !may) co_return std::unexpected(client_error_from_api(may.error()));

  auto connection = co_await open_websocket(engine, connettore);
  if (!connection) co_return std::unexpected(std::move(connection).error());
  auto generazioni = read_generations(engine);
  if (!generazioni) co_return std::unexpected(std::move(generazioni).error());
  auto testo = authenticate_frame(*identity, *generazioni, connection->nonce);
  if (!testo) co_return std::unexpected(std::move(testo).error());
  std::shared_ptr<trasporto::Presa> presa = std::move(connection->presa);
  if (auto sent = co_await presa->scrivi(std::move(*testo)); !sent) {
    avviso("invio dell'autenticazione fallito");
    co_return std::unexpected(errore<Codice::autenticazione_non_riuscita>());
  }
  auto counts = co_await await_confirmation(engine, presa);
  if (!counts) co_return std::unexpected(std::move(counts).error());

  // Called on its own line because it also writes to the store. Placed to the right of `||` below,
  // it would be skipped whenever the prekey count is already low.
  const bool republish = republication_pending(engine, generazioni->da_mandare);
  prune_replaced_prekeys(engine);
  prune_session_skipped_keys(engine);
  prekey_upkeep(engine, republish || *counts < kPrechiaviMinime);
  // `generation` comes from the connection and is unrelated to the device generation that was
  // signed above.
  co_return SessioneAutenticata{std::move(presa), *counts, connection->generation};
}

}  // namespace qv::client
