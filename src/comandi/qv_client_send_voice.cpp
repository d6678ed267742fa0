#include <algorithm>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/vocale_ritrovato.hpp"
#include "media/registratore.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// The note leaves the recorder for the send and goes back only when the send left no trace in
// the chat; its audio is wiped when it goes.
protocol::json::Value qv_client_send_voice(const Contesto&, argomenti::qv_client_send_voice a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& motore) -> Esito<std::string> {
    QV_TRY(auto chat, chat_in_elenco(motore));
    QV_TRY_VOID(check_peer_not_richiesta(chat, a.peer));
    auto nota = a.registratore.take_vocale(a.vocale, a.registratore.orologio->adesso());
    if (!nota) return std::unexpected(vocale_error_to_guaio(nota.error()));
    const auto peer = canonical_peer(a.peer);
    auto inviato = client::send_voice(motore, peer, std::string(Formato{}.tipo), Bytes(nota->file.begin(), nota->file.end()),
                                      nota->durata_ms, nota->onda, std::move(a.reply_to));
    if (inviato) return std::move(*inviato);
    // The check above found the chat sent to: its history goes by its address text.
    const auto trovata = std::ranges::find(chat, peer, &ChatInElenco::chiave_invio);
    if (auto uid = voice_sent_after_all(motore, trovata->peer, nota->file)) return std::move(*uid);
    a.registratore.put_back_vocale(std::move(*nota));
    return std::unexpected(guaio_from_client_error(inviato.error()));
  }));
}

}  // namespace qv::desktop::comandi
