/*
 * Clears the kt alarm through the client and replies with the outcome as a boolean, converting
 * errors through dal_client.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/numero_di_sicurezza.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_clear_kt_alarm(const Contesto&, argomenti::qv_client_clear_kt_alarm a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) { return varco::reply_json_bool(dal_client(qv::client::clear_kt_alarm(client))); });
}

}  // namespace qv::desktop::comandi
