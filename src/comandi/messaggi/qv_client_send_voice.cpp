/*
 * Sends a recorded voice note to a known peer. The send and the check for a note that went out
 * after all are two callbacks given to send_recorded_note, which supplies the note to both.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/vocale_ritrovato.hpp"
#include "media/registratore.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_send_voice(const Contesto&, argomenti::qv_client_send_voice a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::string> {
    // The conversation is kept for the second callback, which looks for the note's file in it.
    QV_TRY(const auto conversazione, check_known_peer(client, a.peer));
    const auto peer = canonical_peer(a.peer);
    return send_recorded_note(
        a.registratore, a.vocale,
        [&](const VocalePronto& nota) {
          // The reply target is moved, so a second run would no longer have it.
          return client::send_voice_blocking(client, peer, std::string(Formato{}.tipo), nota.file,
                                             nota.durata_ms, nota.onda, std::move(a.reply_to));
        },
        [&](const VocalePronto& nota) { return voice_sent_after_all(client, conversazione, nota.file); });
  }));
}

}  // namespace qv::desktop::comandi
