/*
 * Has forget_scelta drop a file choice and replies with the boolean it returns.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/scelte.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_dimentica_scelta(const Contesto&, argomenti::desktop_dimentica_scelta a) {
  return varco::reply_json_bool(forget_scelta(a.scelte, a.scelta));
}

}  // namespace qv::desktop::comandi
