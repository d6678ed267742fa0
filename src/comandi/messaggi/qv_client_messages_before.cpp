#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comandi/corpo.hpp"
#include "comandi/pagina_di_storia.hpp"
#include "comandi/tabella.hpp"
#include "media/maniglie.hpp"
#include "media/tipo_dei_media.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/messaggi.hpp"
#include "qv/varco/viste_messaggi.hpp"
#include "viste/chiusura.hpp"
#include "viste/cattura.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop {
namespace {

MediaDelMessaggio media_of(const store::StoredMessage& r) {
  const auto& m = r.message;
  MediaDelMessaggio media{.id = r.id,
                          .scade_alle_ms = std::nullopt,
                          .outgoing = r.outgoing,
                          .deleted = m.deleted,
                          .allegato = m.attachment,
                          .immagine_anteprima = std::nullopt};
  if (r.expires_at) media.scade_alle_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(*r.expires_at, 0));
  if (m.anteprima) media.immagine_anteprima = m.anteprima->immagine;
  return media;
}

// A known chat is listed under this very text and is no request; an unreadable list knows none.
bool known_chat(qv::client::Client& motore, std::string_view peer) {
  auto elenco = chat_in_elenco(motore);
  if (!elenco) return false;
  return std::ranges::any_of(*elenco,
                             [&](const qv::client::ConversationSummary& c) { return c.peer == peer && !c.richiesta; });
}

// The page's views with the handles under which the registry serves their media to the
// webview, or lets them be saved.
std::vector<varco::MessageView> history_page_views(const std::vector<store::StoredMessage>& pagina, RegistroMedia& registro,
                                                   std::string_view peer, bool chat_nota) {
  std::vector<varco::MessageView> viste;
  viste.reserve(pagina.size());
  for (const auto& riga : pagina) {
    auto vista = varco::message_view(riga);
    const auto media = media_of(riga);
    if (vista.allegato) {
      auto& allegato = *vista.allegato;
      allegato.media_id = media_id_of_message(registro, peer, media);
      allegato.allegato_id = file_handle_of_message(registro, peer, media);
      allegato.da_solo = loads_by_itself(allegato, media.allegato, chat_nota || media.outgoing);
    }
    if (vista.anteprima) vista.anteprima->immagine = media_id_of_link_preview(registro, peer, media, chat_nota);
    viste.push_back(std::move(vista));
  }
  return viste;
}

}  // namespace

namespace comandi {

// Newest first, going back from the cursor; the facade's page is oldest first.
protocol::json::Value qv_client_messages_before(const Contesto& contesto, argomenti::qv_client_messages_before a) {
  auto& stati = contesto.applicazione.stati;
  const auto* sblocchi = stati.trova<Sblocchi>();
  auto* protezione = stati.trova<Protezione>();
  if (sblocchi == nullptr || protezione == nullptr) return error_reply("il nucleo non e' pronto");
  const auto adesso = a.nucleo.piattaforma.orologio->unix_ms();
  auto* finestre = contesto.applicazione.pc.finestre;
  return varco::reply_json_messages(
      run_client_body(a.nucleo, [&](qv::client::Client& motore) -> Esito<std::vector<varco::MessageView>> {
        QV_TRY_VOID(locked_chat_gate(motore, *sblocchi, a.peer));
        const bool nota = known_chat(motore, a.peer);
        const auto cursore = page_cursor<store::PageCursor>(a.before_at_ms, a.before_id);
        const std::uint64_t quanti = a.limit == 0 ? kPaginaPredefinita : a.limit;
        QV_TRY(auto pagina, dal_motore(client::messages_before(motore, a.peer, cursore, quanti)));
        std::ranges::reverse(pagina);
        std::erase_if(pagina, [&](const store::StoredMessage& r) { return expired_row(r.expires_at, adesso); });
        for (const auto& riga : pagina) (void)register_protected_of_message(a.registro, a.peer, media_of(riga));
        std::vector<varco::MessageView> viste;
        protezione->show_page_media([finestre](bool on) { return switch_main_window_capture(finestre, on); },
                                    [&] { viste = history_page_views(pagina, a.registro, a.peer, nota); });
        return viste;
      }));
}

}  // namespace comandi
}  // namespace qv::desktop
