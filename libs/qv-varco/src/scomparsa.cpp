/*
 * Turns a number of seconds into a count with one unit, and builds from it the notice for a timer:
 * the durations offered, the current one and the phrase key for a change.
 */
#include "qv/varco/scomparsa.hpp"

#include <algorithm>

namespace qv::varco {

// Divisions round down: 5,400 s gives 1 "ore", while 59 s is lifted to 1 "minuti". Zero gives no
// value, and days are capped before the narrowing cast so that they can't wrap.
std::optional<DurataView> duration_unit(std::uint64_t s) {
  if (s == 0) return std::nullopt;
  if (s < 3'600) return DurataView{static_cast<std::uint32_t>(std::max<std::uint64_t>(1, s / 60)), "minuti"};
  if (s < 86'400) return DurataView{static_cast<std::uint32_t>(s / 3'600), "ore"};
  return DurataView{static_cast<std::uint32_t>(std::min<std::uint64_t>(s / 86'400, 4'294'967'295u)), "giorni"};
}

TimerNotice timer_notice(std::uint64_t secondi, CambioTimer cambio, std::uint64_t secondi_annunciati,
                         bool lettore_di_schermo, bool di_gruppo) {
  TimerNotice n;
  std::size_t i = 0;
  // None of these is zero, so the dereference always finds a value.
  for (std::uint64_t s : {300u, 3'600u, 86'400u, 604'800u}) n.offerte[i++] = {s, *duration_unit(s)};
  n.orologino = duration_unit(secondi);
  // Without a change, only offerte and orologino are filled.
  if (cambio == CambioTimer::Nessuno) return n;
  const std::string gruppo = di_gruppo ? "gruppo_" : "";
  switch (cambio) {
    case CambioTimer::Accesa:
      n.genere = "accesa";
      n.frase = "scadenza_" + gruppo + "avviso";
      break;
    case CambioTimer::Spenta:
      n.genere = "spenta";
      n.frase = "scadenza_" + gruppo + "spenta";
      // Leaves durata empty whatever the caller announced.
      secondi_annunciati = 0;
      break;
    default:
      n.genere = "confermata";
      n.frase = "scadenza_" + gruppo + "accesa";
      break;
  }
  n.durata = duration_unit(secondi_annunciati);
  n.mostra = !lettore_di_schermo;
  return n;
}

}  // namespace qv::varco
