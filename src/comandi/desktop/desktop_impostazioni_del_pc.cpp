/*
 * Replies with the current values of the PC settings, without changing any of them.
 */
#include "comandi/impostazioni_del_pc.hpp"
#include "comandi/tabella.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_impostazioni_del_pc(const Contesto&, argomenti::desktop_impostazioni_del_pc a) {
  return settings_reply(a.impostazioni.valori());
}

}  // namespace qv::desktop::comandi
