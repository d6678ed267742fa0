#include "qv/client/facciata/eventi.hpp"

#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"

namespace qv::client {

std::vector<ClientEvent> drain_events(Client& client) { return drain_events(client.engine()); }

}  // namespace qv::client
