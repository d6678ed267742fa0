/*
 * Builds the interface's JSON of a severed contact, passing the shown name and the nickname
 * through the visible text cleaning and the other fields as they are.
 */
#include "comandi/recisi_vista.hpp"

#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/varco/viste_persone.hpp"

namespace qv::desktop {
namespace {

std::optional<std::string> cleaned_optional(const std::optional<std::string>& testo) {
  // An absent name stays absent, and the cleaning may itself give none.
  return testo ? regole::clean_visible_text(*testo) : std::nullopt;
}

}  // namespace

protocol::json::Value severed_contact_view(const qv::client::SeveredContact& reciso) {
  // The values go by position, so their order must follow the item's fields.
  return varco::severed_contact_item_json({reciso.peer, cleaned_optional(reciso.nome_mostrato), reciso.nome_tagliato,
                                           cleaned_optional(reciso.soprannome), reciso.impronta, reciso.dal_ms,
                                           reciso.scade_ms, reciso.giorni_rimasti});
}

}  // namespace qv::desktop
