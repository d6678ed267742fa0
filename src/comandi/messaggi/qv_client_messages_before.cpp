/*
 * Reads one page of a chat's older messages and replies with their views. The shared states are
 * looked up first; the lock gate, the facade's read and the building of the views then follow
 * inside the client body.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "comandi/corpo.hpp"
#include "comandi/pagina_di_storia.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/viste_messaggi.hpp"
#include "viste/chiusura.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop::comandi {

// Newest first, going back from the cursor; the facade's page is oldest first.
protocol::json::Value qv_client_messages_before(const Contesto& contesto, argomenti::qv_client_messages_before a) {
  auto& stati = contesto.applicazione.stati;
  const auto* sblocchi = stati.trova<Sblocchi>();
  auto* protezione = stati.trova<Protezione>();
  // Both pointers are dereferenced below, so a missing state must end the call here.
  if (sblocchi == nullptr || protezione == nullptr) return error_reply("il nucleo non e' pronto");
  const VetrinaDellaStoria vetrina{a.registro, *protezione, contesto.applicazione.pc.finestre,
                                   a.nucleo.piattaforma.orologio->unix_ms()};
  return varco::reply_json_messages(
      run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::vector<varco::MessageView>> {
        QV_TRY_VOID(locked_chat_gate(client, *sblocchi, a.peer));
        const auto cursore = page_cursor<store::PageCursor>(a.before_at_ms, a.before_id);
        // A limit of 0 asks for the default page; other values pass as given.
        const std::uint64_t quanti = a.limit == 0 ? kPaginaPredefinita : a.limit;
        QV_TRY(auto pagina, dal_client(client::messages_before(client, a.peer, cursore, quanti)));
        // Reversed before the views are built, because history_page_views keeps the order of its
        // rows.
        std::ranges::reverse(pagina);
        return history_page_views(client, vetrina, a.peer, std::move(pagina));
      }));
}

}  // namespace qv::desktop::comandi
