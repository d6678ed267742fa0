/*
 * Deletes one of the user's own group messages for everyone. A request is refused before any
 * message is looked up, and the client is called only once the message has passed the checks.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "nucleo/messaggio_di_gruppo.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_delete_group_message(const Contesto&, argomenti::qv_client_delete_group_message a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY_VOID(refuse_richiesta(*aperto.adattatore, a.group_id));
    QV_TRY(auto messaggio, find_group_message(*aperto.adattatore, a.group_id, a.message_uid));
    // The null test comes first because the other two dereference messaggio. Deleting the same
    // message twice is therefore an error, not a false.
    if (!messaggio || !messaggio->mia || messaggio->eliminato) {
      return std::unexpected(guaio_from_text("si eliminano per tutti solo i propri messaggi"));
    }
    return dal_client(client::delete_group_message_blocking(aperto.client, a.group_id, std::move(a.message_uid)));
  }));
}

}  // namespace qv::desktop::comandi
