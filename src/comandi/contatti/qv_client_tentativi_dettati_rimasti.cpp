/*
 * Replies with the optional count of dictated attempts left, handing the facade's answer straight
 * to the reply helper without an error step.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/richieste.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_tentativi_dettati_rimasti(const Contesto&, argomenti::qv_client_tentativi_dettati_rimasti a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    return varco::reply_json_opt_u32(qv::client::tentativi_dettati_rimasti(client));
  });
}

}  // namespace qv::desktop::comandi
