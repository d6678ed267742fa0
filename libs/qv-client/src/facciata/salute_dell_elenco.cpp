/*
 * Passes on the name-list status reported by the engine's network client, with no state of its
 * own.
 */
#include "qv/client/facciata/salute_dell_elenco.hpp"

#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/trasporto/api/net_client.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

protocol::SaluteDellElenco name_list_health(Client& client) { return engine_of(client).net->name_list_status(); }

}  // namespace qv::client
