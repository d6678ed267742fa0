/*
 * Records the type and model of this device and replies with the string the client returns, or
 * with its error.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/profilo.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_imposta_questo_dispositivo(const Contesto&, argomenti::qv_client_imposta_questo_dispositivo a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    return varco::reply_json_string(dal_client(qv::client::set_questo_dispositivo(client, a.tipo, a.modello)));
  });
}

}  // namespace qv::desktop::comandi
