#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// On until the user switched it off; a new account's door is on.
protocol::json::Value qv_client_porta_dei_gruppi(const Contesto&, argomenti::qv_client_porta_dei_gruppi a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY(const auto stato, dal_client(client::load_primo_contatto_locked(aperto.client)));
    return !stato.porta_dei_gruppi_spenta;
  }));
}

}  // namespace qv::desktop::comandi
