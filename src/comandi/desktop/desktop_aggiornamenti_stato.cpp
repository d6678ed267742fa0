/*
 * Reports whether updates are switched on and whether they are available on this PC.
 */
#include "aggiornamento/aggiornamento.hpp"
#include "aggiornamento/ciclo.hpp"
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_aggiornamenti_stato(const Contesto& contesto, argomenti::desktop_aggiornamenti_stato a) {
  const bool spento = updates_switched_off(a.pronto);
  const auto& disponibili = contesto.applicazione.pc.aggiornamenti_disponibili;
  varco::Oggetto stato;
  // An unset callback is tested before the call and counts as not available.
  stato.flag("acceso", !spento).flag("disponibili", disponibili && disponibili());
  return ok_object(std::move(stato));
}

}  // namespace qv::desktop::comandi
