/*
 * Finds stored uploads that nothing references any more, clears their local traces and gives their
 * reservations back to the service. The check marks them in the store and, when a session can
 * send, spawns the release task, which reads the abandoned records from the store and works
 * through them one by one. A record is deleted only after its reservation is settled, so one that
 * fails is still there for a later run. The store lock is held in short scopes, never across a
 * co_await.
 */
#include "allegati/abbandonati.hpp"

#include "allegati/stato_dell_area.hpp"
#include "allegati/pezzi.hpp"
#include "allegati/caricamenti.hpp"
#include "allegati/pronti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/expected.hpp"
#include "annotatore.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::client {

namespace {

bool is_server_status(const ClientError& e, std::uint64_t atteso) {
  return e.server_status() == atteso;
}

}  // namespace

void check_waiting_attachments(std::shared_ptr<Engine> engine) {
  store::Result<std::vector<std::string>> abbandonati;
  {
    auto store = engine->store.lock();
    // The callback takes the uploads' lock while the store's is held, so code holding the uploads'
    // lock must not go for the store's.
    abbandonati = store::caricamenti_abandon_unreferenced(
        *store, [&](std::string_view id) { return is_upload_in_progress(stato_di(engine->allegati).caricamenti, id); });
  }
  if (!abbandonati) {
    return kAnnotaMotore.con_errore(esecuzione::Livello::Avviso, "allegati in attesa non controllati", abbandonati.error().text());
  }
  for (const auto& id : *abbandonati) {
    remove_media_file(engine->media, id);
    forget_upload(*engine, id);
  }
  if (!abbandonati->empty() && has_session_sender(*engine)) spawn_upload_release(std::move(engine));
}

boost::asio::awaitable<std::expected<void, ClientError>> cancel_upload_reservation(std::shared_ptr<Engine> engine,
                                                                                  store::Caricamento record) {
  if (record.gettone) {
    auto annullato = dall_api(co_await trasporto::cancel_blob_upload(*engine->net, record.id, *record.gettone));
    // Only a 401 falls through to reopening; success and every other failure go back to the caller
    // as they are.
    if (annullato || !is_server_status(annullato.error(), 401)) co_return annullato;
  }
  QV_CO_TRY(auto identita, load_own_identity(*engine));
  // Reopening under the same id and declared size yields a fresh token for the cancel below.
  auto riaperto = dall_api(co_await trasporto::open_blob_upload(*engine->net, record.id, identita.address, record.dichiarato,
                                                               std::nullopt, identita.keys.signing_seed));
  if (riaperto) co_return dall_api(co_await trasporto::cancel_blob_upload(*engine->net, record.id, riaperto->gettone));
  // Nothing reserved is left to give back.
  if (!is_transient(riaperto.error())) co_return std::expected<void, ClientError>{};
  co_return std::unexpected(std::move(riaperto).error());
}

boost::asio::awaitable<void> release_abandoned_uploads(std::shared_ptr<Engine> engine) {
  store::Result<std::vector<std::pair<std::string, protocol::CaricamentoSigillato>>> elenco;
  {
    auto store = engine->store.lock();
    elenco = store::caricamenti_abandoned(*store);
  }
  if (!elenco) {
    kAnnotaMotore.con_errore(esecuzione::Livello::Avviso, "caricamenti abbandonati non letti", elenco.error().text());
    co_return;
  }
  for (const auto& [id, ignorato] : *elenco) {
    if (is_upload_in_progress(stato_di(engine->allegati).caricamenti, id)) continue;
    // The list may be old by now, since earlier rounds awaited the service: the record is read
    // again and skipped if it is gone or no longer abandoned.
    store::Result<std::optional<store::Caricamento>> riletto;
    {
      auto store = engine->store.lock();
      riletto = store::abandoned_upload_of(*store, id);
    }
    if (!riletto) {
      kAnnotaMotore.con_errore(esecuzione::Livello::Avviso, "caricamento abbandonato non riletto", riletto.error().text());
      continue;
    }
    if (!*riletto) continue;
    remove_media_file(engine->media, id);
    auto liberato = co_await cancel_upload_reservation(engine, **riletto);
    if (!liberato) {
      kAnnotaMotore(esecuzione::Livello::Info, "prenotazione abbandonata non ancora liberata: si riprova alla connessione dopo",
                    {{"codice", std::string(error_code(liberato.error()))}});
      continue;
    }
    auto store = engine->store.lock();
    if (auto tolto = store::delete_caricamento(*store, id); !tolto) {
      kAnnotaMotore.con_errore(esecuzione::Livello::Avviso, "caricamento liberato non tolto dal magazzino", tolto.error().text());
    }
  }
}

void spawn_upload_release(std::shared_ptr<Engine> engine) {
  // Copies the executor out, so the runtime lock is released before the spawn. Without a runtime
  // nothing starts and the records stay in the store.
  auto ex = *engine->runtime.lock();
  if (ex) esecuzione::spawn_task(*ex, release_abandoned_uploads(std::move(engine)));
}

}  // namespace qv::client
