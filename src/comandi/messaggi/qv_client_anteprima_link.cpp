/*
 * Replies with a preview card for the first web link in a text. The chat, the switch, the link and
 * the remembered outcome are tested in that order, and the page is fetched only when none of them
 * settles the answer. What the fetch gives is stored under peer and link for the next call.
 */
#include <filesystem>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/anteprime.hpp"
#include "qv/client/facciata/anteprime_link.hpp"
#include "qv/client/facciata/richieste.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/regole/link/link.hpp"

namespace qv::desktop::comandi {

// No card, rather than an error, for every reason a link gets none; a failed fetch is
// remembered so that typing on does not fetch it again.
protocol::json::Value qv_client_anteprima_link(const Contesto&, argomenti::qv_client_anteprima_link a) {
  return varco::reply_json_link_preview(
      run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::optional<LinkPreviewCard>> {
        const auto peer = canonical_peer(a.peer);
        auto chat = client::chat_to_answer(client, peer);
        // A request still to be accepted is the one chat error that means no card; the others are
        // returned as errors.
        if (!chat && chat.error().codice() != client::Codice::richiesta_da_accettare) {
          return std::unexpected(guaio_from_client_error(chat.error()));
        }
        // Ends before the text is searched, so nothing is fetched for a pending request or with
        // previews off.
        if (!chat || !anteprime_accese(a.anteprime)) return std::nullopt;
        const auto link = regole::first_web_link(a.testo);
        if (!link || regole::is_own_web_link(*link)) return std::nullopt;
        const auto ricordata = cached_anteprima(a.anteprime, peer, *link, a.anteprime.adesso());
        // A remembered failure and a remembered card both end the call; otherwise the link is
        // fetched.
        if (std::holds_alternative<SenzaAnteprima>(ricordata)) return std::nullopt;
        if (const auto* scheda = std::get_if<LinkPreviewCard>(&ricordata)) return *scheda;
        auto immagine = new_anteprima_path(a.anteprime);
        if (!immagine) return std::unexpected(guaio_from_text(immagine.error()));
        auto pagina = client::fetch_link_preview(client, *link, *immagine);
        if (!pagina) {
          std::error_code ignorato;
          // The failed fetch may have left an image behind; with the error code, a missing file
          // does not throw.
          std::filesystem::remove(*immagine, ignorato);
          remember_no_anteprima(a.anteprime, peer, *link, a.anteprime.adesso());
          return std::nullopt;
        }
        auto scheda = store_anteprima(a.anteprime, peer, *link, pagina->titolo, pagina->descrizione, pagina->dominio, *immagine,
                                      a.anteprime.adesso());
        // A card without a title is not shown, and its ticket is discarded again.
        if (scheda.titolo.empty()) {
          (void)discard_anteprima(a.anteprime, scheda.biglietto, true);
          return std::nullopt;
        }
        return scheda;
      }));
}

}  // namespace qv::desktop::comandi
