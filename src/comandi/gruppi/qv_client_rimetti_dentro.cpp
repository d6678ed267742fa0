#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/gruppi.hpp"

namespace qv::desktop::comandi {

// Every waiting label of the person is tried, each on the group as it then stands: the group
// as the last success left it, or the first failure when none succeeded.
protocol::json::Value qv_client_rimetti_dentro(const Contesto&, argomenti::qv_client_rimetti_dentro a) {
  return varco::reply_json_group_item(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<varco::GroupListItem> {
    QV_TRY(const auto gruppo, managed_group(aperto.client, a.group_id));
    QV_TRY(auto etichette, dal_client(varco::labels_to_put_back(gruppo, a.etichetta)));
    std::optional<protocol::GroupInfo> dopo;
    std::optional<Guaio> primo_guasto;
    for (auto& etichetta : etichette) {
      auto rimesso = client::rimetti_dentro_blocking(aperto.client, a.group_id, std::move(etichetta));
      if (rimesso) {
        dopo = std::move(*rimesso);
      } else if (!primo_guasto) {
        primo_guasto = guaio_from_client_error(rimesso.error());
      }
    }
    if (!dopo) return std::unexpected(std::move(*primo_guasto));
    return varco::group_view(*dopo);
  }));
}

}  // namespace qv::desktop::comandi
