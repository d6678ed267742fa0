/*
 * Asks the open client for the code of the user's own group; the request names no group, and the
 * code goes back as a string.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/link_di_gruppo.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_codice_del_mio_gruppo(const Contesto&, argomenti::qv_client_codice_del_mio_gruppo a) {
  return varco::reply_json_string(run_group_body(
      a.nucleo, [&](ClientAperto& aperto) { return dal_client(client::codice_del_mio_gruppo(aperto.client)); }));
}

}  // namespace qv::desktop::comandi
