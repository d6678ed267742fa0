/*
 * Sends a message again by its id, the only argument besides the client, and replies with the
 * facade's string.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/modifiche.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_resend(const Contesto&, argomenti::qv_client_resend a) {
  return varco::reply_json_string(run_client_body(
      a.nucleo, [&](qv::client::Client& client) { return dal_client(client::resend(client, a.message_id)); }));
}

}  // namespace qv::desktop::comandi
