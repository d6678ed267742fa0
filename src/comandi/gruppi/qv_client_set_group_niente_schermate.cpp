/*
 * Switches a group's niente_schermate setting and answers with the group's updated list item. The
 * engine changes first and the local protection mark follows, so a refused change leaves the mark
 * as it was.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/nome_del_gruppo.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/gruppi.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_set_group_niente_schermate(const Contesto&, argomenti::qv_client_set_group_niente_schermate a) {
  return varco::reply_json_group_item(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<varco::GroupListItem> {
    QV_TRY_VOID(managed_group(aperto.client, a.group_id));
    // The mark below takes the value from the group the engine returned, not from the argument.
    QV_TRY(const auto gruppo, dal_client(client::set_group_niente_schermate(aperto.client, a.group_id, a.attivo)));
    (void)a.protezione.mark_protected_chat("group:" + a.group_id, gruppo.niente_schermate);
    return varco::group_view(gruppo);
  }));
}

}  // namespace qv::desktop::comandi
