/*
 * Connects the session to the receiving side without keeping any state. Both kinds of delivery go
 * straight to the intake coroutines, the end of the backlog spawns two separate tasks, and the
 * upkeep after a delivery is called in place.
 */
#include "sessione/passi.hpp"

#include "qv/client/chiavi.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/porte.hpp"
#include "qv/client/ricezione.hpp"
#include "sessione/sfondo.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::client {

namespace {

class PassiCollegati final : public PassiDellaSessione {
 public:
  boost::asio::awaitable<EsitoDellaConsegna> receive_delivery(Engine& engine, const protocol::ServerFrame::Deliver& frame) override {
    return take_delivery(engine, frame);
  }
  boost::asio::awaitable<EsitoDellaConsegna> receive_sealed_delivery(
      Engine& engine, const protocol::ServerFrame::SealedDeliver& frame) override {
    return take_sealed_delivery(engine, frame);
  }
  void after_backlog(Engine& engine) override {
    // Copied out, so the runtime's lock is already free while the tasks are spawned; without a
    // runtime neither starts.
    const auto runtime = *engine.runtime.lock();
    if (!runtime) return;
    // The generation is read here, at spawn time, so the pass can later tell whether its session
    // was replaced.
    esecuzione::spawn_task(*runtime, post_backlog_upkeep(engine, engine.session_generation));
    esecuzione::spawn_task(*runtime, ask_siblings_for_name(engine));
  }
  void after_delivery(Engine& engine) override { prekey_upkeep(engine, false); }
};

}  // namespace

std::shared_ptr<PassiDellaSessione> session_steps() { return std::make_shared<PassiCollegati>(); }

}  // namespace qv::client
