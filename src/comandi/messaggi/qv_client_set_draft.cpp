/*
 * Stores the given text as the chat's draft and replies with a boolean; peer and text reach the
 * facade unchanged.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/bozze.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_set_draft(const Contesto&, argomenti::qv_client_set_draft a) {
  return varco::reply_json_bool(run_client_body(
      a.nucleo, [&](qv::client::Client& client) { return dal_client(client::set_draft(client, a.peer, a.text)); }));
}

}  // namespace qv::desktop::comandi
