#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/crypto/expected.hpp"

#include <algorithm>
#include <limits>

namespace qv::desktop::comandi {

// A request counts nothing.
protocol::json::Value qv_client_group_unread(const Contesto&, argomenti::qv_client_group_unread a) {
  return varco::reply_json_u32(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::uint32_t> {
    QV_TRY(const bool richiesta, group_is_richiesta(*aperto.adattatore, a.group_id));
    if (richiesta) return 0U;
    QV_TRY(const auto conto, dal_client(client::group_unread_count(aperto.client, a.group_id)));
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(conto, std::numeric_limits<std::uint32_t>::max()));
  }));
}

}  // namespace qv::desktop::comandi
