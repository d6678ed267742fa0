/*
 * Sets or clears the verified mark of a peer, as the argument says, and replies true or the
 * facade's error.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/numero_di_sicurezza.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_set_verified(const Contesto&, argomenti::qv_client_set_verified a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) { return varco::reply_json_bool(dal_client(qv::client::set_verified(client, a.peer, a.verified))); });
}

}  // namespace qv::desktop::comandi
