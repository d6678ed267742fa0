#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/link_di_gruppo.hpp"

namespace qv::desktop::comandi {

// The id goes as it came: one that names no group changes nothing.
protocol::json::Value qv_client_link_ritirato_visto(const Contesto&, argomenti::qv_client_link_ritirato_visto a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) {
    return dal_client(client::segna_link_ritirato_visto(aperto.client, a.group_id));
  }));
}

}  // namespace qv::desktop::comandi
