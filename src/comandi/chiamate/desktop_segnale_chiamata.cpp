/*
 * Passes one signal from the window to the call after the window check, and answers with the
 * boolean that report_window_signal yields, or with its error.
 */
#include "chiamate/chiamate.hpp"
#include "chiamate/segnale_della_finestra.hpp"
#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

// What the call window's media stack did, from the current call window only.
protocol::json::Value desktop_segnale_chiamata(const Contesto& contesto, argomenti::desktop_segnale_chiamata a) {
  if (auto solo = chiamate::solo_dalla_finestra_della_chiamata(*a.chiamate.finestra, contesto.finestra); !solo) {
    return error_reply(solo.error());
  }
  // The core is looked up among the managed states and passed as a pointer, which is null when
  // none is registered.
  auto esito = chiamate::report_window_signal(
      a.chiamate, contesto.applicazione.stati.trova<Nucleo>(),
      {std::move(a.cosa), a.conn, a.op, a.ok, std::move(a.testo), std::move(a.mid), a.indice});
  if (!esito) return error_reply(esito.error());
  return varco::reply_json_bool(*esito);
}

}  // namespace qv::desktop::comandi
