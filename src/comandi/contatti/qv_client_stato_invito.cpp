/*
 * Replies with one of the invites given, completed with its live state and judged against the
 * current time.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"
#include "qv/varco/inviti.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_stato_invito(const Contesto&, argomenti::qv_client_stato_invito a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    // A digest outside the list of invites given ends here, before its live state is asked for.
    auto dato = varco::invite_link_by_digest(qv::client::invites_given(client), a.digest);
    if (!dato) return guaio_reply(dato.error());
    auto vivo = qv::client::invite_state(client, a.digest);
    if (!vivo) return guaio_reply(guaio_from_client_error(vivo.error()));
    // Filled by position, so this order must match the fields of InviteLiveState.
    const varco::InviteLiveState stato{vivo->scade_ms, vivo->usi_massimi, vivo->usi, vivo->esiste};
    return varco::reply_json_invite_link(
        varco::invite_item_with_state(*dato, stato, a.nucleo.piattaforma.orologio->unix_ms()));
  });
}

}  // namespace qv::desktop::comandi
