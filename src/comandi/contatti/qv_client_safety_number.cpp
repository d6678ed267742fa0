/*
 * Replies with the safety number text the facade gives for the peer, or with its failure as an
 * interface error.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/numero_di_sicurezza.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_safety_number(const Contesto&, argomenti::qv_client_safety_number a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) { return varco::reply_json_string(dal_client(qv::client::safety_number_of(client, a.peer))); });
}

}  // namespace qv::desktop::comandi
