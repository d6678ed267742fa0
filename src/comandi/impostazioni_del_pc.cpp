/*
 * Turns the PC's stored settings into the JSON reply, copying the four values by name into the
 * view.
 */
#include "comandi/impostazioni_del_pc.hpp"

#include "qv/varco/viste_impostazioni.hpp"

namespace qv::desktop {

protocol::json::Value settings_reply(const ValoriPc& v) {
  return varco::reply_json_pc_settings(
      varco::ImpostazioniPcView{.anteprima = v.anteprima, .avvio = v.avvio, .vassoio = v.vassoio, .comprimi = v.comprimi});
}

}  // namespace qv::desktop
