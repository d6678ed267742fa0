/*
 * Tells the page whether an attachment may be opened, whether to ask first, and under which safe
 * file name. Each outcome fills the same members: a refusal has a `motivo` and a null `genere`,
 * the others the reverse.
 */
#include "comandi/allegato_registrato.hpp"
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/regole/apertura/nomi.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_esito_allegato(const Contesto& c, argomenti::desktop_esito_allegato a) {
  const auto* nucleo = c.applicazione.stati.trova<Nucleo>();
  // Without a Nucleo the read is still tried, with time 0, and gives its own error.
  const auto adesso = nucleo != nullptr ? nucleo->piattaforma.orologio->unix_ms() : 0;
  auto letto = read_registered_attachment(a.registro, nucleo, a.id, false, adesso);
  if (!letto) return error_reply(letto.error());
  const auto verdetto = verdict_of(*letto);
  varco::Oggetto vista;
  vista.text("nome", regole::windows_safe_file_name(*letto->voce.nome, verdetto));
  // Tested before the verdict: with no bytes the reason is non_letto, whatever verdict_of
  // answered.
  if (!letto->byte) {
    vista.flag("apri", false).flag("chiedi_prima", false).null("genere").text("motivo", "non_letto");
  } else if (const auto* rifiuto = std::get_if<regole::Rifiuta>(&verdetto)) {
    vista.flag("apri", false).flag("chiedi_prima", false).null("genere").text("motivo", regole::text_of(rifiuto->motivo));
  } else if (const auto* chiedi = std::get_if<regole::ChiediPrima>(&verdetto)) {
    vista.flag("apri", true).flag("chiedi_prima", true).text("genere", regole::text_of(chiedi->genere)).null("motivo");
  } else {
    vista.flag("apri", true).flag("chiedi_prima", false).text("genere", regole::text_of(std::get<regole::Apri>(verdetto).genere))
        .null("motivo");
  }
  return ok_reply(std::move(vista).value());
}

}  // namespace qv::desktop::comandi
