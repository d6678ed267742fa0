#pragma once
// How the service's signed name list stands, as the network layer holds it: neither the store
// nor the service is asked.

#include "qv/protocol/fiducia/identita.hpp"

namespace qv::client {

class Client;

protocol::SaluteDellElenco name_list_health(Client& client);

}  // namespace qv::client
