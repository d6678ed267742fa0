/*
 * Changes a chat's mute, pinned, archived, manual unread and blocked state through one patch,
 * applied by a single facade call.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/silenzio.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/stato_conversazione.hpp"

namespace qv::desktop::comandi {

// An unknown silence choice changes nothing, not even the flags given beside it.
protocol::json::Value qv_client_set_conversation_state(const Contesto&, argomenti::qv_client_set_conversation_state a) {
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<bool> {
    client::ConversationStatePatch modifica;
    // Without a choice the mute field of the patch stays unset.
    if (a.silenzio) {
      const auto scelta = parse_silenzio_choice(*a.silenzio);
      if (!scelta) return std::unexpected(guaio_from_text(unknown_silenzio_text(*a.silenzio)));
      // The patch holds an end computed from the present clock time, not the choice itself. The
      // return above must come before the facade call for a bad choice to leave the flags alone.
      modifica.muted_until_ms.emplace(mute_end(*scelta, a.nucleo.piattaforma.orologio->unix_ms()));
    }
    modifica.pinned = a.pinned;
    modifica.archived = a.archived;
    modifica.manual_unread = a.manual_unread;
    modifica.blocked = a.blocked;
    return dal_client(client::set_conversation_state(client, a.peer_canonical, modifica));
  }));
}

}  // namespace qv::desktop::comandi
