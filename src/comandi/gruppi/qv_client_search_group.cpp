/*
 * Searches the text of one group and answers with the hits as message views. The request check
 * runs before the search, so a group still in request answers an empty list without the engine
 * being asked. Each hit then passes a filter on group and expiry before it becomes a view, in the
 * order the search gave.
 */
#include "comandi/corpo.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/pagina_di_storia.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/messaggi.hpp"
#include "qv/varco/viste_messaggi.hpp"

namespace qv::desktop::comandi {

// Newest first; a group that is still a request finds nothing.
protocol::json::Value qv_client_search_group(const Contesto&, argomenti::qv_client_search_group a) {
  return varco::reply_json_messages(
      run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::vector<varco::MessageView>> {
        std::vector<varco::MessageView> viste;
        QV_TRY(const bool richiesta, group_is_richiesta(*aperto.adattatore, a.group_id));
        if (richiesta) return viste;
        QV_TRY(auto risultati, dal_client(client::search_group(aperto.client, a.group_id, a.query)));
        const auto adesso = a.nucleo.piattaforma.orologio->unix_ms();
        for (const auto& r : risultati) {
          // The clock is read once, so every hit is judged at the same instant; one already
          // expired is left out even though the search returned it.
          if (r.row.group_id != a.group_id || expired_row(r.row.expires_at, adesso)) continue;
          viste.push_back(varco::group_message_view(r.row, r.record));
        }
        return viste;
      }));
}

}  // namespace qv::desktop::comandi
