/*
 * Accepts the request of the given peer and turns the client's result, error included, into a
 * boolean reply through dal_client.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_accetta_richiesta(const Contesto&, argomenti::qv_client_accetta_richiesta a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) { return varco::reply_json_bool(dal_client(qv::client::accept_request(client, a.peer))); });
}

}  // namespace qv::desktop::comandi
