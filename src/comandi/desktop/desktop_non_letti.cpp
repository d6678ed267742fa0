/*
 * Shows the unread count in the main window's title, its badge and the tray's hover text. A count
 * of 3 adds "(3)" after the name, while 0 leaves the name alone. Without windows it still replies
 * true.
 */
#include <fmt/format.h>

#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "qv/varco/guaio.hpp"
#include "sistema/distintivo.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_non_letti(const Contesto& contesto, argomenti::desktop_non_letti a) {
  if (auto* finestre = contesto.applicazione.pc.finestre) {
    const auto titolo = a.quanti > 0 ? fmt::format("Morvane ({})", a.quanti) : std::string("Morvane");
    finestre->imposta_titolo(kFinestraPrincipale, titolo);
    finestre->imposta_distintivo(kFinestraPrincipale, a.quanti, badge_icon(a.quanti));
    finestre->suggerimento_del_vassoio(titolo);
  }
  return varco::reply_json_bool(true);
}

}  // namespace qv::desktop::comandi
