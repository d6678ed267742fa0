/*
 * Lists a chat's read marks as texts, just as the facade returns them.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/expected.hpp"
#include "viste/chiusura.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_read_marks(const Contesto&, argomenti::qv_client_read_marks a) {
  return varco::reply_json_text_list(
      run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::vector<std::string>> {
        // The gate comes first, so for a chat it refuses no marks are read.
        QV_TRY_VOID(locked_chat_gate(client, a.sblocchi, a.peer));
        return dal_client(client::peer_read_marks(client, a.peer));
      }));
}

}  // namespace qv::desktop::comandi
