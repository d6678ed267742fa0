#include <fmt/format.h>

#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "qv/varco/guaio.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop::comandi {

// The count shows in the window's title and the tray's hover text; this system's taskbar has
// no overlay for a badge.
protocol::json::Value desktop_non_letti(const Contesto& contesto, argomenti::desktop_non_letti a) {
  if (auto* finestre = contesto.applicazione.pc.finestre) {
    const auto titolo = a.quanti > 0 ? fmt::format("Morvane ({})", a.quanti) : std::string("Morvane");
    finestre->imposta_titolo(kFinestraPrincipale, titolo);
    finestre->suggerimento_del_vassoio(titolo);
  }
  return varco::reply_json_bool(true);
}

}  // namespace qv::desktop::comandi
