#include "comandi/dispatcher.hpp"
#include "comandi/riga_del_diario.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

// One line of the main page's own, into the application log: what went wrong in the background,
// where no person is waiting for an answer.
protocol::json::Value desktop_diario(const Contesto&, argomenti::desktop_diario a) {
  if (!loggable_line(a.riga)) return varco::reply_json_bool(false);
  a.nucleo.log("pagina " + a.riga);
  return varco::reply_json_bool(true);
}

}  // namespace qv::desktop::comandi
