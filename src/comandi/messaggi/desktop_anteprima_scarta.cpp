/*
 * Passes a preview's ticket and the `tolta` flag to discard_anteprima and replies with its
 * boolean.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/anteprime.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_anteprima_scarta(const Contesto&, argomenti::desktop_anteprima_scarta a) {
  return varco::reply_json_bool(discard_anteprima(a.anteprime, a.biglietto, a.tolta));
}

}  // namespace qv::desktop::comandi
