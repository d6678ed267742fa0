#include "comandi/adesivi.hpp"
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/anteprime.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// Only a sticker among the 200 newest is sent; its picture lives in a passing file for the
// time of the send alone.
protocol::json::Value qv_client_send_sticker(const Contesto&, argomenti::qv_client_send_sticker a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::string> {
    QV_TRY_VOID(check_known_peer(client, a.peer));
    QV_TRY(auto sticker, StickerDiPassaggio::write(client, a.anteprime.cartella, a.id));
    return dal_client(client::send_sticker_blocking(client, canonical_peer(a.peer), sticker.file(), std::move(sticker.emoji)));
  }));
}

}  // namespace qv::desktop::comandi
