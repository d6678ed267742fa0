/*
 * Takes a person out of a group the user manages. The label is resolved against the group just
 * read, and a failure there returns before the client is asked to remove anyone.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/nome_del_gruppo.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/gruppi.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_remove_from_group(const Contesto&, argomenti::qv_client_remove_from_group a) {
  return varco::reply_json_group_item(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<varco::GroupListItem> {
    QV_TRY(const auto gruppo, managed_group(aperto.client, a.group_id));
    QV_TRY(auto membri, dal_client(varco::person_to_remove(gruppo, a.label)));
    QV_TRY(const auto dopo,
           dal_client(client::remove_from_group_blocking(aperto.client, a.group_id, std::move(membri))));
    // The view is built from dopo because gruppo is the state before the removal.
    return varco::group_view(dopo);
  }));
}

}  // namespace qv::desktop::comandi
