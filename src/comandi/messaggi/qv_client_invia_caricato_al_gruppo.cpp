/*
 * Sends an already uploaded file with its text to a group. It runs in the group body because the
 * guard needs the opened client's adapter.
 */
#include "comandi/corpo.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/media_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_invia_caricato_al_gruppo(const Contesto&,
                                                         argomenti::qv_client_invia_caricato_al_gruppo a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    // This stays ahead of the send, so a refusal leaves nothing sent.
    QV_TRY_VOID(refuse_richiesta(*aperto.adattatore, a.group_id));
    return dal_client(client::invia_caricato_al_gruppo(aperto.client, a.group_id, a.text, a.pronto));
  }));
}

}  // namespace qv::desktop::comandi
