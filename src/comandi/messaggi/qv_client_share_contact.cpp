#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/discrezione.hpp"
#include "qv/client/facciata/condividi_contatto.hpp"
#include "qv/client/facciata/richieste.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// A chat still a request is refused first. A protected chat stays unshareable even right after an
// unlock: the card would leave this PC.
protocol::json::Value qv_client_share_contact(const Contesto&, argomenti::qv_client_share_contact a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::string> {
    QV_TRY_VOID(dal_client(client::refuse_request_chat(client, a.peer_username)));
    QV_TRY(auto discrezione, dal_client(client::chat_discrezione(client, a.contatto_canonical)));
    if (discrezione.nascosta || discrezione.chat_bloccata) {
      return std::unexpected(guaio_from_text("questa persona non si puo' condividere: la sua chat e' protetta"));
    }
    return dal_client(client::share_contact_blocking(client, a.peer_username, a.contatto_canonical,
                                                     a.nucleo.piattaforma.orologio->unix_ms()));
  }));
}

}  // namespace qv::desktop::comandi
