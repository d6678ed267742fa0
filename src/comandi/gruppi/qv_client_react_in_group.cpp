#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// Neither the uid nor the emoji is looked at: an empty emoji withdraws the reaction.
protocol::json::Value qv_client_react_in_group(const Contesto&, argomenti::qv_client_react_in_group a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY_VOID(refuse_richiesta(*aperto.adattatore, a.group_id));
    return dal_client(client::react_in_group_blocking(aperto.client, a.group_id, std::move(a.message_uid), std::move(a.emoji)));
  }));
}

}  // namespace qv::desktop::comandi
