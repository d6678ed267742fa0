/*
 * Removes the call log entry with the given id, using the client that with_client passes in, and
 * replies with the removal's boolean.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/registro_chiamate.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_togli_dal_registro(const Contesto&, argomenti::qv_client_togli_dal_registro a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    return varco::reply_json_bool(dal_client(qv::client::call_log_remove(client, a.id)));
  });
}

}  // namespace qv::desktop::comandi
