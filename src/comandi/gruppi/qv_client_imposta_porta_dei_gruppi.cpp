#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/porte.hpp"

namespace qv::desktop::comandi {

// Only switching off is carried out; a door the service cannot take back now waits for later.
protocol::json::Value qv_client_imposta_porta_dei_gruppi(const Contesto&,
                                                         argomenti::qv_client_imposta_porta_dei_gruppi a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) {
    return dal_client(client::set_porta_dei_gruppi(aperto.client, a.accesa));
  }));
}

}  // namespace qv::desktop::comandi
