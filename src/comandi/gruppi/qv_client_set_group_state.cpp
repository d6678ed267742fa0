#include <algorithm>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/silenzio.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/impostazioni_del_gruppo.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// The id is not checked here: one that names no group is refused by the engine. A read mark
// in the future is taken as now.
protocol::json::Value qv_client_set_group_state(const Contesto&, argomenti::qv_client_set_group_state a) {
  const auto adesso = a.nucleo.piattaforma.orologio->unix_ms();
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<bool> {
    client::GroupStatePatch modifica;
    if (a.silenzio) {
      const auto scelta = parse_silenzio_choice(*a.silenzio);
      if (!scelta) return std::unexpected(guaio_from_text(unknown_silenzio_text(*a.silenzio)));
      modifica.muted_until_ms.emplace(mute_end(*scelta, adesso));
    }
    if (a.letto_fino_ms) modifica.letto_fino_ms = std::min(*a.letto_fino_ms, adesso);
    modifica.pinned = a.pinned;
    modifica.archived = a.archived;
    modifica.manual_unread = a.manual_unread;
    return dal_client(client::set_group_state(client, a.group_id, modifica));
  }));
}

}  // namespace qv::desktop::comandi
