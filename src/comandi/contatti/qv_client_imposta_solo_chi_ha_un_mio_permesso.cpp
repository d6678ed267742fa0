#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/porte.hpp"

namespace qv::desktop::comandi {

// Only turning it off goes through: the permissions it needs are not active.
protocol::json::Value qv_client_imposta_solo_chi_ha_un_mio_permesso(
    const Contesto&, argomenti::qv_client_imposta_solo_chi_ha_un_mio_permesso a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    return varco::reply_json_bool(dal_client(qv::client::set_solo_con_permesso(client, a.acceso)));
  });
}

}  // namespace qv::desktop::comandi
