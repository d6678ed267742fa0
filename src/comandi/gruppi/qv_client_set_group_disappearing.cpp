#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/impostazioni_del_gruppo.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// The duration is refused before the group is looked at. The timer is this device's own:
// nothing goes to the members.
protocol::json::Value qv_client_set_group_disappearing(const Contesto&, argomenti::qv_client_set_group_disappearing a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    if (!is_offered_disappearing(a.seconds)) return std::unexpected(guaio_from_text(std::string(kDurataNonOfferta)));
    QV_TRY_VOID(refuse_richiesta(*aperto.adattatore, a.group_id));
    client::GroupStatePatch timer;
    timer.timer_seconds = a.seconds;
    return dal_client(client::set_group_state(aperto.client, a.group_id, timer));
  }));
}

}  // namespace qv::desktop::comandi
