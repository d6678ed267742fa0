#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/varco/guaio.hpp"
#include "sistema/guscio/guscio.hpp"
#include "sistema/notifiche.hpp"
#include "sistema/toast_xml.hpp"

namespace qv::desktop::comandi {

// The texts the desktop shows without the interface, in the user's language. The tray's
// entries change only as a pair.
protocol::json::Value desktop_notifiche_contesto(const Contesto& contesto, argomenti::desktop_notifiche_contesto a) {
  a.notifiche.set_notifiche_contesto(a.generica, a.gruppo, a.fuso_min);
  const bool bianchi = regole::trim_white_space(a.apri).empty() || regole::trim_white_space(a.esci).empty();
  if (auto* finestre = contesto.applicazione.pc.finestre; finestre && !bianchi) {
    finestre->testi_del_vassoio(cut_text(a.apri, 48), cut_text(a.esci, 48));
  }
  return varco::reply_json_bool(true);
}

}  // namespace qv::desktop::comandi
