/*
 * Implements the shared helpers of the client tests: opening a client or throwing, saving a
 * contact with made-up keys, and collecting engine events until a condition holds.
 */
#include "prova_client.hpp"

namespace qv::client::test {

// Returns at once whatever the instant, so code waiting on this clock never sleeps and the time
// doesn't move.
boost::asio::awaitable<void> OrologioDiProva::fino_a(esecuzione::Istante) { co_return; }

Client apri(ClientConfig config, ClientServices services) {
  auto client = open_client(std::move(config), chiave_di_prova(), std::move(services));
  if (!client) throw std::runtime_error(error_text(client.error()));
  return std::move(*client);
}

protocol::Contact contatto_salvato(Engine& engine, std::string username, std::uint8_t chiave, std::uint64_t at_ms) {
  protocol::Contact c;
  c.address = {protocol::RealmId::public_realm(), Uuid::random()};
  c.username = std::move(username);
  c.identity.verifying.fill(chiave);
  c.identity.dh.fill(static_cast<std::uint8_t>(chiave + 1));
  auto store = engine.store.lock();
  EXPECT_TRUE(store::put_contact(*store, c, static_cast<std::int64_t>(at_ms)));
  return c;
}

void EventiVisti::raccogli(Engine& engine) {
  for (auto& e : drain_events(engine)) visti.push_back(std::move(e));
}

bool EventiVisti::aspetta(Engine& engine, const std::function<bool()>& fatto) {
  // At most 2000 rounds of 5 ms, about ten seconds. Events are collected before each check, so the
  // condition may look at visti.
  for (int i = 0; i < 2000; ++i) {
    raccogli(engine);
    if (fatto()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace qv::client::test
