/*
 * Supplies a session loop that never connects: `run` lowers both session flags, then pushes a
 * disconnected event carrying `non_connesso`, and finishes without waiting for anything.
 */
#include "qv/client/sessione.hpp"

#include "qv/client/engine.hpp"

namespace qv::client {

namespace {

class NessunaSessione final : public SessionLoop {
 public:
  boost::asio::awaitable<void> run(std::shared_ptr<Engine> engine, std::uint64_t) override {
    engine->session_second_flag = false;
    engine->session_running = false;
    engine->events.push(disconnected_event_for_error(errore<Codice::non_connesso>()));
    co_return;
  }
};

}  // namespace

std::shared_ptr<SessionLoop> no_session_yet() { return std::make_shared<NessunaSessione>(); }

}  // namespace qv::client
