#pragma once
// The notice shown when a chat's disappearing-messages timer changes, and the timers offered.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "qv/varco/viste_impostazioni.hpp"

namespace qv::varco {

// Whole minutes below an hour (at least one), whole hours below a day, whole days; none for 0.
std::optional<DurataView> duration_unit(std::uint64_t secondi);

struct ScadenzaOfferta {
  std::uint64_t secondi = 0;
  DurataView durata;
};

// How the timer changed, as the command tells: switched on, off, set here, or a notice that is
// not to be shown now.
enum class CambioTimer : std::uint8_t { Accesa, Spenta, Confermata, Nessuno };

struct TimerNotice {
  std::array<ScadenzaOfferta, 4> offerte;
  std::optional<DurataView> orologino;  // the new timer
  std::optional<std::string> genere;
  std::optional<std::string> frase;
  std::optional<DurataView> durata;  // the second duration
  bool mostra = false;               // false while a screen reader is in use
  std::uint64_t durata_ms = 6'000;
};

TimerNotice timer_notice(std::uint64_t secondi, CambioTimer cambio, std::uint64_t secondi_annunciati,
                         bool lettore_di_schermo, bool di_gruppo);

}  // namespace qv::varco
