/*
 * Removes the account's own profile photo through the facade and replies true, or the facade's
 * failure as an interface error.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/mia_foto.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_togli_foto_profilo(const Contesto&, argomenti::qv_client_togli_foto_profilo a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    return varco::reply_json_bool(dal_client(qv::client::togli_mia_foto(client)));
  });
}

}  // namespace qv::desktop::comandi
