/*
 * Replies with one page of a group's history, ready to be shown. The protection state and the
 * clock are taken before the body runs; inside it the cursor and the limit select a page, which is
 * then turned into views.
 */
#include <cstdint>
#include <vector>

#include "comandi/corpo.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/pagina_di_storia.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/viste_messaggi.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop::comandi {

// Oldest first, going back from the cursor; a group that is still a request shows nothing.
protocol::json::Value qv_client_group_messages_before(const Contesto& contesto,
                                                      argomenti::qv_client_group_messages_before a) {
  auto* protezione = contesto.applicazione.stati.trova<Protezione>();
  // Checked here because the next statement dereferences the pointer.
  if (protezione == nullptr) return error_reply("il nucleo non e' pronto");
  // The clock is read once, so the whole page is built against the same instant.
  const VetrinaDellaStoria vetrina{a.registro, *protezione, contesto.applicazione.pc.finestre,
                                   a.nucleo.piattaforma.orologio->unix_ms()};
  return varco::reply_json_messages(
      run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::vector<varco::MessageView>> {
        QV_TRY(const bool richiesta, group_is_richiesta(*aperto.adattatore, a.group_id));
        // Returns before the page is read, so nothing of a request's history is opened.
        if (richiesta) return std::vector<varco::MessageView>{};
        const auto cursore = page_cursor<store::GroupCursor>(a.before_at_ms, a.before_id);
        // One call never unseals more than a page's worth of the history.
        const auto quanti = static_cast<std::uint32_t>(a.limit == 0 || a.limit > kPaginaPredefinita ? kPaginaPredefinita : a.limit);
        // A limit of 0 asks for the default page and a larger one is cut down to it; the cut
        // precedes the narrowing to 32 bits, so a huge limit cannot wrap to a small one.
        QV_TRY(auto pagina, dal_client(client::group_messages_page(aperto.client, a.group_id, cursore, quanti)));
        return group_history_page_views(aperto.client, vetrina, a.group_id, std::move(pagina));
      }));
}

}  // namespace qv::desktop::comandi
