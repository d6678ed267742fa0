#include "qv/client/facciata/salute_dell_elenco.hpp"

#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::client {

protocol::SaluteDellElenco name_list_health(Client& client) { return client.engine().net->name_list_status(); }

}  // namespace qv::client
