#include <algorithm>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/vocale_ritrovato.hpp"
#include "media/registratore.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_send_voice(const Contesto&, argomenti::qv_client_send_voice a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& motore) -> Esito<std::string> {
    QV_TRY(auto chat, chat_in_elenco(motore));
    QV_TRY_VOID(check_peer_not_richiesta(chat, a.peer));
    const auto peer = canonical_peer(a.peer);
    return send_recorded_note(
        a.registratore, a.vocale,
        [&](const VocalePronto& nota) {
          return client::send_voice(motore, peer, std::string(Formato{}.tipo), nota.file,
                                    nota.durata_ms, nota.onda, std::move(a.reply_to));
        },
        [&](const VocalePronto& nota) {
          // The check above found the chat sent to: its history goes by its address text.
          const auto trovata = std::ranges::find(chat, peer, &qv::client::ConversationSummary::chiave_invio);
          return voice_sent_after_all(motore, trovata->peer, nota.file);
        });
  }));
}

}  // namespace qv::desktop::comandi
