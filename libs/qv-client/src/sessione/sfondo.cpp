/*
 * Runs the work that goes on beside a session: one batch after the first flush, one pass after the
 * backlog, and a loop which that pass starts. The pass and the loop carry the generation of their
 * session and stop when the engine's has moved on. A first-contact round that fails is logged and
 * does not end the loop.
 */
#include "sessione/sfondo.hpp"

#include "qv/client/allegati.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/gruppi.hpp"
#include "sessione/avvisi_a_vista.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/storie.hpp"
#include "qv/crypto/random.hpp"
#include "annotatore.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/allegati/ritiri.hpp"

namespace qv::client {

namespace {

constexpr std::uint64_t kAttesaMinima = 3'000'000;
constexpr std::uint64_t kAttesaVariabile = 1'200'000;

}  // namespace

boost::asio::awaitable<void> after_first_flush(Engine& engine) {
  if (auto condiviso = engine.self.lock()) spawn_upload_release(std::move(condiviso));
  if (const auto runtime = *engine.runtime.lock()) {
    esecuzione::spawn_task(*runtime, pending_approaches_task(engine.self));
  }
  // Awaited in place, so the tasks below start only once the own devices have been dealt with.
  co_await own_devices_at_session_start(engine);
  // The runtime is asked for again, since it may have gone during the wait.
  if (const auto runtime = *engine.runtime.lock()) {
    esecuzione::spawn_task(*runtime, flush_view_once_notices(engine.self));
    esecuzione::spawn_task(*runtime, sweep_timed_blobs(engine.self));
    esecuzione::spawn_task(*runtime, session_stories_task(engine.self));
    if (auto condiviso = engine.self.lock()) esecuzione::spawn_task(*runtime, restore_files_cut_in_seal(std::move(condiviso)));
  }
}

void resume_attachment_fetches(Engine& engine) {
  // The store's lock lasts for this statement only and is free again when the notices start.
  auto listed = store::da_ritirare_list(*engine.store.lock());
  if (!listed) return;
  for (const auto& [id, valore] : *listed) start_pickup_notice(engine, id);
}

void prepare_statements_ahead(Engine& engine) {
  // Left to be prepared at first use, where the same failure is met and reported with its work.
  if (auto prepared = engine.store.lock()->connection().prepare_ahead(); !prepared) {
    sessione::annota.con_errore(esecuzione::Livello::Avviso, "istruzioni dell'archivio non preparate in anticipo",
                                client_error_from_store(prepared.error()));
  }
}

// A draw of 1,200,005 leaves a remainder of 5 and so a wait of 3,000,005 ms; the longest is
// 4,199,999.
std::uint64_t primo_contatto_wait_ms(std::uint64_t casuale) { return casuale % kAttesaVariabile + kAttesaMinima; }

boost::asio::awaitable<void> primo_contatto_task(std::weak_ptr<Engine> debole, std::uint64_t generation) {
  while (true) {
    std::uint64_t casuale = 0;
    system_random().fill(std::span(reinterpret_cast<std::uint8_t*>(&casuale), sizeof casuale));
    std::shared_ptr<esecuzione::Orologio> orologio;
    // Only the clock is kept through the wait. A strong reference to the engine would keep it
    // alive for over an hour after its last owner let go.
    if (auto engine = debole.lock()) orologio = engine->orologio;
    if (!orologio) co_return;
    co_await orologio->fino_a(orologio->adesso() + std::chrono::milliseconds(primo_contatto_wait_ms(casuale)));
    auto engine = debole.lock();
    // Looked at after the wait, so a loop whose session was replaced sleeps on until its time and
    // then ends without a round.
    if (!engine || engine->session_generation != generation) co_return;
    if (auto done = co_await primo_contatto_session_round(*engine); !done) {
      sessione::annota.con_errore(esecuzione::Livello::Info, "primo contatto: lavori rimandati", done.error());
    }
  }
}

boost::asio::awaitable<void> post_backlog_upkeep(Engine& engine, std::uint64_t generation) {
  // The turn is held until this coroutine returns, so passes follow one another. Waiting for it
  // can outlast the session, hence the generation check right after it.
  const auto turno = co_await engine.chiavi.turno_della_cura().prendi();
  if (engine.session_generation != generation) {
    chiavi::annota(esecuzione::Livello::Info,
                   "fine dell'arretrato saltata: la connessione che l'ha chiesta non c'e' piu'");
    co_return;
  }
  co_await access_key_upkeep(engine);
  co_await gruppi::maintenance_round(engine);
  if (auto done = co_await primo_contatto_session_round(engine); !done) {
    chiavi::annota(esecuzione::Livello::Info, "primo contatto: lavori rimandati", {{"errore", error_text(done.error())}});
  }
  const auto runtime = *engine.runtime.lock();
  // The loop waits before its first round, because one has just run here.
  if (runtime) esecuzione::spawn_task(*runtime, primo_contatto_task(engine.self, generation));
}

}  // namespace qv::client
