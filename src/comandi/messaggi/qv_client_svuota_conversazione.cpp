#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/registro_media.hpp"
#include "qv/client/facciata/recisi.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// The cleared messages' pictures must not be fetched by the handles the interface still holds.
protocol::json::Value qv_client_svuota_conversazione(const Contesto&, argomenti::qv_client_svuota_conversazione a) {
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<bool> {
    QV_TRY(const bool svuotata, dal_client(client::clear_chat(client, a.peer)));
    if (svuotata) forget_media_of_chat_messages(a.registro, a.peer);
    return svuotata;
  }));
}

}  // namespace qv::desktop::comandi
