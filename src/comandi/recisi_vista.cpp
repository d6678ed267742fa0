#include "comandi/recisi_vista.hpp"

#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop {
namespace {

std::optional<std::string> cleaned_optional(const std::optional<std::string>& testo) {
  return testo ? regole::clean_visible_text(*testo) : std::nullopt;
}

}  // namespace

protocol::json::Value severed_contact_item(const qv::client::SeveredContact& reciso) {
  varco::Oggetto voce;
  voce.text("peer", reciso.peer)
      .text_or_null("nome_mostrato", cleaned_optional(reciso.nome_mostrato))
      .text_or_null("soprannome", cleaned_optional(reciso.soprannome))
      .text("impronta", reciso.impronta)
      .u64("dal_ms", reciso.dal_ms)
      .u64("scade_ms", reciso.scade_ms)
      .u64("giorni_rimasti", reciso.giorni_rimasti);
  // Every text above is cleaned_optional or an address and so valid UTF-8.
  return *std::move(voce).take();
}

}  // namespace qv::desktop
