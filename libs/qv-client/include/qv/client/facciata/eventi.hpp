#pragma once
// The engine's events for the program, as they queued.

#include <atomic>
#include <chrono>
#include <vector>

#include "qv/client/eventi/eventi.hpp"

namespace qv::client {

class Client;

// Every event the engine queued, oldest first.
std::vector<ClientEvent> drain_events(Client& client);
// Returns once an event is queued, once `fermo` is set and the waiters woken, or after `quanto`.
void wait_for_events(Client& client, std::chrono::nanoseconds quanto, const std::atomic<bool>& fermo);
void wake_event_waiters(Client& client);

}  // namespace qv::client
