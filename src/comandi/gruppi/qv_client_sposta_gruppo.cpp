/*
 * Creates a group through create_moved_group, from a name and the dichiarati passed on as they
 * came, and answers with its list item. The name is cleaned first, so a refused name creates
 * nothing.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/nome_del_gruppo.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/gruppi.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_sposta_gruppo(const Contesto&, argomenti::qv_client_sposta_gruppo a) {
  return varco::reply_json_group_item(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<varco::GroupListItem> {
    QV_TRY(auto nome, cleaned_group_name(a.name));
    QV_TRY(const auto gruppo, dal_client(client::create_moved_group(aperto.client, std::move(nome), a.dichiarati)));
    return varco::group_view(gruppo);
  }));
}

}  // namespace qv::desktop::comandi
