/*
 * Sets who can see the account's own photo. Only the exact words "nessuno" and "contatti" pass;
 * any other is refused before the client body runs.
 */
#include "comandi/corpo.hpp"
#include "comandi/scelte_di_chi.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/mia_foto.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_chi_vede_la_mia_foto(const Contesto&, argomenti::qv_client_chi_vede_la_mia_foto a) {
  if (a.chi != "nessuno" && a.chi != "contatti") return error_reply(kSceltaCheNonEsiste);
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    return varco::reply_json_bool(dal_client(qv::client::set_foto_visibile_a(client, a.chi)));
  });
}

}  // namespace qv::desktop::comandi
