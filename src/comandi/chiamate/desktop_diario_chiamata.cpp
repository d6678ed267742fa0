#include "chiamate/chiamate.hpp"
#include "comandi/dispatcher.hpp"
#include "comandi/riga_del_diario.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

// One line of the call window's own diary, into the application log.
protocol::json::Value desktop_diario_chiamata(const Contesto& contesto, argomenti::desktop_diario_chiamata a) {
  if (auto solo = chiamate::solo_dalla_finestra_della_chiamata(*a.chiamate.finestra, contesto.finestra); !solo) {
    return error_reply(solo.error());
  }
  if (!loggable_line(a.riga)) return varco::reply_json_bool(false);
  a.nucleo.log("chiamata webview " + a.riga);
  return varco::reply_json_bool(true);
}

}  // namespace qv::desktop::comandi
