#include "comandi/corpo.hpp"
#include "comandi/esito_della_passphrase.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// The hidden chats are matched only here, behind the passphrase; each one shown is unlocked.
protocol::json::Value desktop_rivela_nascoste(const Contesto&, argomenti::desktop_rivela_nascoste a) {
  return varco::reply_json_revealed_chats(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<varco::ChatRivelate> {
    // A search that breaks off is the dispatcher's to answer.
    QV_TRY(auto verifica, stopping_with("la verifica della passphrase si e' fermata a meta'",
                                        [&] { return verify_for_unlock(a.nucleo, a.sblocchi, a.passphrase); }));
    if (!verifica.aperta()) return varco::ChatRivelate{esito_view(verifica.esito), {}};
    QV_TRY(auto chat, dal_client(qv::client::reveal_hidden_chats(client, a.cercato)));
    for (const auto& c : chat) {
      if (!record_unlock(verifica, a.sblocchi, c.peer)) return varco::ChatRivelate{esito_view(verifica.esito), {}};
    }
    return varco::ChatRivelate{esito_view(verifica.esito), std::move(chat)};
  }));
}

}  // namespace qv::desktop::comandi
