/*
 * Gives holders of a Client access to the engine's events: draining them, waiting for them with a
 * duration and a stop flag, and waking the waiters.
 */
#include "qv/client/facciata/eventi.hpp"

#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::vector<ClientEvent> drain_events(Client& client) { return drain_events(engine_of(client)); }

void wait_for_events(Client& client, std::chrono::nanoseconds quanto, const std::atomic<bool>& fermo) {
  wait_for_events(engine_of(client), quanto, fermo);
}

void wake_event_waiters(Client& client) { wake_event_waiters(engine_of(client)); }

}  // namespace qv::client
