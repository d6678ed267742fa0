/*
 * Calls riparti_dal_registro on the open client and replies with the unsigned number it yields, or
 * with the facade's error.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/riservatezza.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_riparti_dal_registro(const Contesto&, argomenti::qv_client_riparti_dal_registro a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) { return varco::reply_json_u64(dal_client(qv::client::riparti_dal_registro(client))); });
}

}  // namespace qv::desktop::comandi
