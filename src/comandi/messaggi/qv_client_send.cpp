#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// A name without a chat goes on: the facade decides about it.
protocol::json::Value qv_client_send(const Contesto&, argomenti::qv_client_send a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& motore) -> Esito<std::string> {
    QV_TRY(auto chat, chat_in_elenco(motore));
    QV_TRY_VOID(check_not_richieste(chat, {{false, canonical_peer(a.peer)}}));
    return dal_motore(client::send_message(motore, a.peer, std::move(a.body), std::nullopt));
  }));
}

}  // namespace qv::desktop::comandi
