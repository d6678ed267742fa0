/*
 * Joins a group through a pasted link. The text is reduced to its canonical form, compared with
 * the digest that desktop_anteprima_link_di_gruppo remembered for the card, then checked against
 * the groups already listed; only then is the client asked to join.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "lib/link_di_gruppo.hpp"
#include "qv/client/client.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/client/facciata/link_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop::comandi {

inline constexpr std::string_view kNonLaScheda = "questo link non e' quello della scheda: riaprilo per vederne il codice";
inline constexpr std::string_view kGiaDentro = "sei gia' in questo gruppo";
inline constexpr std::string_view kFraLeRichieste = "il gruppo e' fra le richieste: si accetta dalla sua scheda";

// Only the link whose card the user saw last; the canonical text, which holds the joining
// token, is wiped on every path.
protocol::json::Value qv_client_join_group_with_link(const Contesto&, argomenti::qv_client_join_group_with_link a) {
  auto nome = run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::optional<std::string>> {
    QV_TRY(auto canonico, dal_client(find_group_link_in_text(a.testo)));
    // Must stay right after canonico: a return placed between the two would leave the text
    // unwiped.
    const TestoDaCancellare cancella(canonico);
    QV_TRY(const auto link, dal_client(read_group_link(canonico)));
    // Stands before the group list and the join, so a link other than the card's stops here.
    if (!card_digest_matches(canonico, a.impronta)) return std::unexpected(guaio_from_text(std::string(kNonLaScheda)));
    QV_TRY(const auto gruppi, dal_client(client::groups(aperto.client)));
    bool fra_le_richieste = false;
    for (const auto& g : gruppi) {
      // A group the user was taken out of does not count, so its link can be used to come back.
      if (g.id != link.gruppo || g.sfrattato) continue;
      // Membership refuses at once while a request is only noted, so an id listed both ways gives
      // the membership message in either order.
      if (!g.richiesta_da) return std::unexpected(guaio_from_text(std::string(kGiaDentro)));
      fra_le_richieste = true;
    }
    if (fra_le_richieste) return std::unexpected(guaio_from_text(std::string(kFraLeRichieste)));
    QV_TRY(const auto dato, dal_client(client::join_group_with_link(aperto.client, canonico,
                                                                    qv::client::now_ms(aperto.client))));
    return regole::clean_visible_text(dato);
  });
  if (!nome) return guaio_reply(nome.error());
  varco::Oggetto risposta;
  // A join can succeed without a name to show, which is sent as null.
  risposta.text_or_null("nome", *nome);
  return ok_object(std::move(risposta));
}

}  // namespace qv::desktop::comandi
