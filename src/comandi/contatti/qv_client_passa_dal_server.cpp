/*
 * Reads the passa_dal_server setting without changing it and replies with it as a boolean, or with
 * the client's error.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/riservatezza.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_passa_dal_server(const Contesto&, argomenti::qv_client_passa_dal_server a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) { return varco::reply_json_bool(dal_client(qv::client::read_passa_dal_server(client))); });
}

}  // namespace qv::desktop::comandi
