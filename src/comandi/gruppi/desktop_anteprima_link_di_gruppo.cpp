#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "lib/link_di_gruppo.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/client/facciata/link_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// The card of a pasted link, whose digest the join must show again; the canonical text, which
// holds the joining token, is wiped on every path.
protocol::json::Value desktop_anteprima_link_di_gruppo(const Contesto&, argomenti::desktop_anteprima_link_di_gruppo a) {
  auto scheda = run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<varco::Oggetto> {
    QV_TRY(auto canonico, dal_client(find_group_link_in_text(a.testo)));
    const TestoDaCancellare cancella(canonico);
    QV_TRY(const auto link, dal_client(read_group_link(canonico)));
    QV_TRY(const auto anteprima, dal_client(client::group_link_preview(aperto.client, canonico)));
    QV_TRY(const auto gruppi, dal_client(client::groups(aperto.client)));
    bool gia_dentro = false;
    bool fra_le_richieste = false;
    for (const auto& g : gruppi) {
      if (g.id != link.gruppo || g.sfrattato) continue;
      (g.richiesta_da ? fra_le_richieste : gia_dentro) = true;
    }
    auto card = group_link_card(link, {anteprima.codice, anteprima.scaduto}, canonico, gia_dentro, fra_le_richieste);
    remember_card_digest(card_digest(canonico));
    return card;
  });
  if (!scheda) return guaio_reply(scheda.error());
  return ok_object(std::move(*scheda));
}

}  // namespace qv::desktop::comandi
