/*
 * Sets the account's displayed name and replies with the string the client returns, or with its
 * error.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/profilo.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_imposta_nome_mostrato(const Contesto&, argomenti::qv_client_imposta_nome_mostrato a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    return varco::reply_json_string(dal_client(qv::client::imposta_nome_mostrato(client, a.nome)));
  });
}

}  // namespace qv::desktop::comandi
