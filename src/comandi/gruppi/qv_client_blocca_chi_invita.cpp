/*
 * Runs the block of a group's inviter through decide_on_richiesta, the same path that accepting
 * and refusing a request take, and replies with the resulting string.
 */
#include "comandi/richiesta_di_gruppo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/richieste_di_gruppo.hpp"

namespace qv::desktop::comandi {

// The inviter's address, not a boolean.
protocol::json::Value qv_client_blocca_chi_invita(const Contesto&, argomenti::qv_client_blocca_chi_invita a) {
  return varco::reply_json_string(decide_on_richiesta(a.nucleo, a.group_id, [&](qv::client::Client& client) {
    return dal_client(client::block_group_inviter(client, a.group_id));
  }));
}

}  // namespace qv::desktop::comandi
