#include <filesystem>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/anteprime.hpp"
#include "qv/client/facciata/anteprime_link.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/regole/link/link.hpp"

namespace qv::desktop::comandi {

// No card, rather than an error, for every reason a link gets none; a failed fetch is
// remembered so that typing on does not fetch it again.
protocol::json::Value qv_client_anteprima_link(const Contesto&, argomenti::qv_client_anteprima_link a) {
  return varco::reply_json_link_preview(
      run_client_body(a.nucleo, [&](qv::client::Client& motore) -> Esito<std::optional<LinkPreviewCard>> {
        const auto peer = canonical_peer(a.peer);
        QV_TRY(auto chat, chat_in_elenco(motore));
        const auto voce = std::ranges::find(chat, peer, &qv::client::ConversationSummary::chiave_invio);
        if (voce == chat.end() || !anteprime_accese(a.anteprime) || voce->richiesta) return std::nullopt;
        const auto link = regole::first_web_link(a.testo);
        if (!link || regole::is_own_web_link(*link)) return std::nullopt;
        const auto ricordata = cached_anteprima(a.anteprime, peer, *link, a.anteprime.adesso());
        if (std::holds_alternative<SenzaAnteprima>(ricordata)) return std::nullopt;
        if (const auto* scheda = std::get_if<LinkPreviewCard>(&ricordata)) return *scheda;
        auto immagine = new_anteprima_path(a.anteprime);
        if (!immagine) return std::unexpected(guaio_from_text(immagine.error()));
        auto pagina = client::fetch_link_preview(motore, *link, *immagine);
        if (!pagina) {
          std::error_code ignorato;
          std::filesystem::remove(*immagine, ignorato);
          remember_no_anteprima(a.anteprime, peer, *link, a.anteprime.adesso());
          return std::nullopt;
        }
        auto scheda = store_anteprima(a.anteprime, peer, *link, pagina->titolo, pagina->descrizione, pagina->dominio, *immagine,
                                      a.anteprime.adesso());
        if (scheda.titolo.empty()) {
          (void)discard_anteprima(a.anteprime, scheda.biglietto, true);
          return std::nullopt;
        }
        return scheda;
      }));
}

}  // namespace qv::desktop::comandi
