#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "media/registro_media.hpp"
#include "qv/client/facciata/recisi.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// No guard: a request, or a group the user was taken out of, is emptied like any other. Only
// the messages' media go; the group's image stays served.
protocol::json::Value qv_client_svuota_gruppo(const Contesto&, argomenti::qv_client_svuota_gruppo a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY(const bool svuotato, dal_client(client::clear_group_chat(aperto.client, a.group_id)));
    if (svuotato) forget_media_of_group(a.registro, a.group_id);
    return svuotato;
  }));
}

}  // namespace qv::desktop::comandi
