/*
 * Reports the screenshot ban for one chat: this side's choice, the other side's, and whether it is
 * in force. One side is enough, so mio false and suo true give attivo true.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/impostazioni_account.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_niente_schermate(const Contesto&, argomenti::qv_client_niente_schermate a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto stato = qv::client::screenshot_ban_state(client, a.peer_canonical);
    if (!stato) return guaio_reply(guaio_from_client_error(stato.error()));
    return ok_object(varco::Oggetto().flag("mio", stato->mio).flag("suo", stato->suo).flag("attivo", stato->mio || stato->suo));
  });
}

}  // namespace qv::desktop::comandi
