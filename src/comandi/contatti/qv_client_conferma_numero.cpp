/*
 * Passes the number given for a peer to the client for confirmation and replies with the result as
 * a boolean.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/numero_di_sicurezza.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_conferma_numero(const Contesto&, argomenti::qv_client_conferma_numero a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    return varco::reply_json_bool(dal_client(qv::client::confirm_safety_number(client, a.peer, a.numero)));
  });
}

}  // namespace qv::desktop::comandi
