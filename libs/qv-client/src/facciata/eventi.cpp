#include "qv/client/facciata/eventi.hpp"

#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"

namespace qv::client {

std::vector<ClientEvent> drain_events(Client& client) { return drain_events(client.engine()); }

void wait_for_events(Client& client, std::chrono::nanoseconds quanto, const std::atomic<bool>& fermo) {
  wait_for_events(client.engine(), quanto, fermo);
}

void wake_event_waiters(Client& client) { wake_event_waiters(client.engine()); }

}  // namespace qv::client
