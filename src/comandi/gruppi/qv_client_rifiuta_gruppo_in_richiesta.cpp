/*
 * Refuses a group that is still a request, then clears its media from the registry.
 */
#include "comandi/richiesta_di_gruppo.hpp"
#include "comandi/tabella.hpp"
#include "media/registro_media.hpp"
#include "qv/client/facciata/richieste_di_gruppo.hpp"

namespace qv::desktop::comandi {

// The group's media go from the registry only once it is refused.
protocol::json::Value qv_client_rifiuta_gruppo_in_richiesta(const Contesto&,
                                                            argomenti::qv_client_rifiuta_gruppo_in_richiesta a) {
  return varco::reply_json_bool(decide_on_richiesta(a.nucleo, a.group_id, [&](qv::client::Client& client) -> Esito<bool> {
    auto rifiutato = dal_client(client::refuse_group_request(client, a.group_id));
    // An error skips this step and is returned as it is, so a refusal that failed leaves the media
    // registered.
    if (rifiutato) forget_group_from_registro(a.registro, a.group_id);
    return rifiutato;
  }));
}

}  // namespace qv::desktop::comandi
