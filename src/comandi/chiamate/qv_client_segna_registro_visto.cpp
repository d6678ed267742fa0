/*
 * Marks the call log as seen, using the client that with_client passes in, and replies with the
 * unsigned number the marking returns.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/registro_chiamate.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_segna_registro_visto(const Contesto&, argomenti::qv_client_segna_registro_visto a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    return varco::reply_json_u64(dal_client(qv::client::call_log_mark_seen(client)));
  });
}

}  // namespace qv::desktop::comandi
