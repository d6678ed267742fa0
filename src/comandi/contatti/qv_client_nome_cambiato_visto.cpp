/*
 * Marks a peer's name change as seen and replies with the client's result as a boolean.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/profilo.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_nome_cambiato_visto(const Contesto&, argomenti::qv_client_nome_cambiato_visto a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) { return varco::reply_json_bool(dal_client(qv::client::nome_cambiato_visto(client, a.peer))); });
}

}  // namespace qv::desktop::comandi
