#include "comandi/richiesta_di_gruppo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/richieste_di_gruppo.hpp"

namespace qv::desktop::comandi {

// False while the group is still a request: its record holds neither a name nor a member yet.
protocol::json::Value qv_client_accetta_gruppo_in_richiesta(const Contesto&,
                                                            argomenti::qv_client_accetta_gruppo_in_richiesta a) {
  return varco::reply_json_bool(decide_on_richiesta(a.nucleo, a.group_id, [&](qv::client::Client& client) {
    return dal_client(client::accept_group_request(client, a.group_id));
  }));
}

}  // namespace qv::desktop::comandi
