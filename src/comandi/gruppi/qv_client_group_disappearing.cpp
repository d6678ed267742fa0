#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// No guard and no check of the id's form: the first listed group with exactly that id.
protocol::json::Value qv_client_group_disappearing(const Contesto&, argomenti::qv_client_group_disappearing a) {
  return varco::reply_json_u32(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::uint32_t> {
    QV_TRY(const auto gruppi, dal_client(client::groups(client)));
    for (const auto& g : gruppi) {
      if (g.id == a.group_id) return g.termine;
    }
    return std::unexpected(guaio_from_client_error(client::errore<client::Codice::gruppo_sconosciuto>()));
  }));
}

}  // namespace qv::desktop::comandi
