#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "media/registro_media.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// A user taken out of the group may still leave it; a request is refused instead.
protocol::json::Value qv_client_leave_group(const Contesto&, argomenti::qv_client_leave_group a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY(const auto gruppo, group_of_id(aperto.client, a.group_id));
    if (gruppo.richiesta_da) return std::unexpected(guaio_from_text("un gruppo fra le richieste non si lascia: si rifiuta"));
    QV_TRY_VOID(dal_client(client::leave_group_blocking(aperto.client, a.group_id)));
    forget_group_from_registro(a.registro, a.group_id);
    return true;
  }));
}

}  // namespace qv::desktop::comandi
