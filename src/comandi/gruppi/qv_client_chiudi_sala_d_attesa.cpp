/*
 * Passes the group id as it came to the client's chiudi_sala_d_attesa and replies with its
 * boolean; no lookup or guard comes before the call here.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/link_di_gruppo.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_chiudi_sala_d_attesa(const Contesto&, argomenti::qv_client_chiudi_sala_d_attesa a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) {
    return dal_client(client::chiudi_sala_d_attesa(aperto.client, a.group_id));
  }));
}

}  // namespace qv::desktop::comandi
