/*
 * Passes an upload's key to the facade's annulla_caricamento and replies with the boolean it
 * returns, or with the error of run_client_body.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/allegati.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_annulla_caricamento(const Contesto&, argomenti::qv_client_annulla_caricamento a) {
  return varco::reply_json_bool(run_client_body(
      a.nucleo, [&](qv::client::Client& client) -> Esito<bool> { return client::annulla_caricamento(client, a.chiave); }));
}

}  // namespace qv::desktop::comandi
