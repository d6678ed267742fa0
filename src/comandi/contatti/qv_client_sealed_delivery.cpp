/*
 * Replies with the boolean that comes of the facade's sealed_delivery for this peer, or with its
 * failure as an interface error.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/consegna_sigillata.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_sealed_delivery(const Contesto&, argomenti::qv_client_sealed_delivery a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) { return varco::reply_json_bool(dal_client(qv::client::sealed_delivery(client, a.peer))); });
}

}  // namespace qv::desktop::comandi
