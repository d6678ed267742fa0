/*
 * Sends a reply to a message in a group, once refuse_richiesta lets the group through. The body
 * and reply_to are handed on without being looked at here.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_reply_to_group(const Contesto&, argomenti::qv_client_reply_to_group a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY_VOID(refuse_richiesta(*aperto.adattatore, a.group_id));
    return dal_client(client::reply_to_group_blocking(aperto.client, a.group_id, std::move(a.body), std::move(a.reply_to)));
  }));
}

}  // namespace qv::desktop::comandi
