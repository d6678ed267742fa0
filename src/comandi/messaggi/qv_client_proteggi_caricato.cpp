/*
 * Sets the protection flag of an uploaded file through the facade and replies with a boolean; the
 * call names no chat.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/allegati.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_proteggi_caricato(const Contesto&, argomenti::qv_client_proteggi_caricato a) {
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) {
    return dal_client(client::proteggi_caricato(client, a.pronto, a.protetto));
  }));
}

}  // namespace qv::desktop::comandi
