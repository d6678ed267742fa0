/*
 * Answers the present state of one invite: the stored data found by digest gives a first state,
 * which the engine's live state then completes.
 */
#include "comandi/corpo.hpp"
#include "comandi/inviti_dati_vista.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_stato_invito(const Contesto&, argomenti::qv_client_stato_invito a) {
  return with_engine(a.nucleo, [&](qv::client::Client& motore) {
    auto dato = invite_link_by_digest(motore, a.digest);
    // The error is already a finished reply and is returned as it stands, unlike the client error
    // below.
    if (!dato) return std::move(dato).error();
    auto vivo = qv::client::invite_state(motore, a.digest);
    if (!vivo) return guaio_reply(guaio_from_client_error(vivo.error()));
    return ok_object(invite_link_item(with_live_state(state_of_given(*dato), *vivo),
                                      a.nucleo.piattaforma.orologio->unix_ms(), dato->porta));
  });
}

}  // namespace qv::desktop::comandi
