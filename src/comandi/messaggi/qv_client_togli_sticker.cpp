/*
 * Removes the sticker with the given id through the facade and replies with its boolean, or with
 * the failure it reports.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/adesivi.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_togli_sticker(const Contesto&, argomenti::qv_client_togli_sticker a) {
  return varco::reply_json_bool(
      run_client_body(a.nucleo, [&](qv::client::Client& client) { return dal_client(client::remove_sticker(client, a.id)); }));
}

}  // namespace qv::desktop::comandi
