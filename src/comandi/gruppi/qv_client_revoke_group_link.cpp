#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/link_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// Unlike making a link, taking it back is allowed for a request or a group the user left.
protocol::json::Value qv_client_revoke_group_link(const Contesto&, argomenti::qv_client_revoke_group_link a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY_VOID(group_of_id(aperto.client, a.group_id));
    return dal_client(client::revoke_group_link(aperto.client, a.group_id));
  }));
}

}  // namespace qv::desktop::comandi
