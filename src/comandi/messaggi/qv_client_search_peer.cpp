/*
 * Searches the messages of one chat and replies with views of the hits, once the lock gate has let
 * the chat through.
 */
#include "comandi/corpo.hpp"
#include "comandi/risultati_della_ricerca.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/viste_messaggi.hpp"
#include "viste/chiusura.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_search_peer(const Contesto&, argomenti::qv_client_search_peer a) {
  return varco::reply_json_messages(
      run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::vector<varco::MessageView>> {
        QV_TRY_VOID(locked_chat_gate(client, a.sblocchi, a.peer));
        QV_TRY(auto risultati, dal_client(client::search_peer(client, a.peer, a.query)));
        // Hits that carry a group id are dropped, which leaves the direct chat's own.
        std::erase_if(risultati, [](const store::StoredMessage& r) { return r.group_id.has_value(); });
        // The set of groups is empty because no group hit remains.
        return views_of_search_hits(risultati, a.nucleo.piattaforma.orologio->unix_ms(), {});
      }));
}

}  // namespace qv::desktop::comandi
