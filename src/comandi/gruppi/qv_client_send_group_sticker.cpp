/*
 * Sends a sticker, named by its id, to a group, once the group is known not to be a request. The
 * sticker is first written out as a file, because the send takes a file and an emoji.
 */
#include "comandi/adesivi.hpp"
#include "comandi/corpo.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/tabella.hpp"
#include "media/anteprime.hpp"
#include "qv/client/facciata/media_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_send_group_sticker(const Contesto&, argomenti::qv_client_send_group_sticker a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY_VOID(refuse_richiesta(*aperto.adattatore, a.group_id));
    // The local must live until the blocking send returns, since the send works from its file().
    QV_TRY(auto sticker, StickerDiPassaggio::write(aperto.client, a.anteprime.cartella, a.id));
    return dal_client(
        client::send_group_sticker_blocking(aperto.client, a.group_id, sticker.file(), std::move(sticker.emoji)));
  }));
}

}  // namespace qv::desktop::comandi
