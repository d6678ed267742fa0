/*
 * Expires timed attachments in the store, then deletes from the service the blobs queued for
 * removal. The queue lives in the store and an id leaves it only once its deletion is settled, so
 * a sweep cut short is taken up by a later one.
 */
#include "qv/client/storie.hpp"

#include "qv/client/allegati.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "annotatore.hpp"
#include "qv/store/allegati/a_tempo.hpp"
#include "qv/store/allegati/orfani.hpp"
#include "qv/trasporto/api/blob.hpp"

namespace qv::client {

namespace {

constexpr Annotatore kAnnotaATempo{"qv_client::a_tempo"};

void forget(Engine& engine, const std::string& id) {
  // A failure leaves the id for a later session, whose second deletion the service answers.
  (void)store::timed_removal_done(*engine.store.lock(), id);
}

void expire_due(Engine& engine) {
  auto expired = store::expire_timed_attachments(*engine.store.lock(), engine.orologio->unix_ms());
  if (!expired) {
    kAnnotaATempo(esecuzione::Livello::Avviso, "allegati a tempo non scaduti: si riprova",
                  {{"codice", std::string(error_code(client_error_from_store(expired.error())))}});
    return;
  }
  // The orphan queue is looked at only when something expired in this run.
  if (*expired > 0) check_orphan_queue(engine);
}

}  // namespace

// The engine is held for the whole sweep once locked, while the store's lock is taken for single
// calls and never kept across a network wait.
boost::asio::awaitable<void> sweep_timed_blobs(std::weak_ptr<Engine> weak) {
  auto engine = weak.lock();
  if (!engine) co_return;
  expire_due(*engine);
  std::vector<std::string> ids;
  if (auto read = store::timed_removals_read(*engine->store.lock())) ids = std::move(*read);
  if (ids.empty()) co_return;
  auto own = load_own_identity(*engine);
  if (!own) co_return;
  for (const auto& id : ids) {
    auto deleted = co_await trasporto::delete_blob(*engine->net, id, own->address, own->keys.signing_seed);
    // A 404 means the blob is already gone, which happens when an earlier deletion worked but its
    // id was not forgotten.
    if (deleted || (deleted.error().kind == trasporto::ErroreApi::Kind::Server && deleted.error().status == 404)) {
      forget(*engine, id);
      continue;
    }
    const auto codice = std::string(error_code(client_error_from_api(deleted.error())));
    // Not ours to delete: kept, it would hold up every later id for good.
    if (deleted.error().kind == trasporto::ErroreApi::Kind::Server && deleted.error().status == 403) {
      kAnnotaATempo(esecuzione::Livello::Avviso, "blob a tempo di un altro account: si lascia", {{"blob", id}, {"codice", codice}});
      forget(*engine, id);
      continue;
    }
    // Any other failure ends the sweep. Of three ids where the second gets a 500, the first is
    // forgotten and the last two stay queued.
    kAnnotaATempo(esecuzione::Livello::Info, "blob a tempo non tolto: si riprova", {{"codice", codice}});
    co_return;
  }
}

}  // namespace qv::client
