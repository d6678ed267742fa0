#pragma once
// The engine's events for the program, as they queued.

#include <vector>

#include "qv/client/eventi/eventi.hpp"

namespace qv::client {

class Client;

// Every event the engine queued, oldest first.
std::vector<ClientEvent> drain_events(Client& client);

}  // namespace qv::client
