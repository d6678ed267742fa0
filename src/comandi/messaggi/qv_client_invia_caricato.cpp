/*
 * Sends an already uploaded attachment with its text to a single peer and replies with a string.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_invia_caricato(const Contesto&, argomenti::qv_client_invia_caricato a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::string> {
    // An unknown peer ends the body here, before the send gets its canonical form.
    QV_TRY_VOID(check_known_peer(client, a.peer));
    return dal_client(client::send_uploaded_blocking(client, canonical_peer(a.peer), a.text, a.pronto, std::nullopt));
  }));
}

}  // namespace qv::desktop::comandi
