/*
 * Tells whether a group has an active link. The group is looked up first, so a failed lookup is
 * replied as an error and not as false.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_group_has_link(const Contesto&, argomenti::qv_client_group_has_link a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY_VOID(group_of_id(aperto.client, a.group_id));
    return dal_client(client::group_link_active(aperto.client, a.group_id));
  }));
}

}  // namespace qv::desktop::comandi
