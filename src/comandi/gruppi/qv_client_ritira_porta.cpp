/*
 * Withdraws the door of an invite and, if asked, the requests that came with it. The invite is
 * looked up first, so a failed lookup leaves the door alone.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/porte.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/inviti.hpp"
#include "qv/varco/viste_gruppi.hpp"

namespace qv::desktop::comandi {

// Only a door of an invite this account gave; the service's two counts.
protocol::json::Value qv_client_ritira_porta(const Contesto&, argomenti::qv_client_ritira_porta a) {
  return varco::reply_json_u32_pair(
      run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::pair<std::uint32_t, std::uint32_t>> {
        // Only the outcome of the lookup matters; the invite found is dropped and the digest is
        // passed on again.
        QV_TRY_VOID(varco::invite_link_by_digest(client::invites_given(aperto.client), a.digest));
        QV_TRY(const auto ritirate, dal_client(client::ritira_porta(aperto.client, a.digest, a.con_le_richieste)));
        // The order is part of the reply: doors withdrawn, then requests removed.
        return std::pair{ritirate.ritirate, ritirate.richieste_tolte};
      }));
}

}  // namespace qv::desktop::comandi
