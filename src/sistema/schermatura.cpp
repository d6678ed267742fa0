/*
 * Turns window labels into native handles and puts those handles in the mask that blackens windows
 * in our own share. Shielded windows are also listed in schermate_, which is how lascia tells a
 * lasting mask from a passing one; dimentica clears both. The lock covers that set alone and is
 * let go before the mask is called.
 */
#include "sistema/schermatura.hpp"

namespace qv::desktop {

std::expected<ManigliaNativa, std::string> Schermatura::handle_of(std::string_view etichetta) {
  auto maniglia = finestre_.maniglia(etichetta);
  if (!maniglia) return std::unexpected("la finestra " + std::string(etichetta) + " non ha una maniglia nativa");
  return *maniglia;
}

std::expected<void, std::string> Schermatura::set_capture_protection(std::string_view etichetta) {
  auto esito = finestre_.escludi_dalle_catture(etichetta, true);
  if (!esito) return std::unexpected(std::move(esito).error());
  // A call that succeeds is not enough here: any state but Escluse is an error, whereas
  // shield_window accepts it.
  if (*esito != guscio::Catture::Escluse) return std::unexpected(std::string(kSenzaEsclusione));
  return {};
}

bool Schermatura::capture_protection_in_force(std::string_view etichetta) {
  return finestre_.catture(etichetta) == guscio::Catture::Escluse;
}

std::expected<void, std::string> Schermatura::affinita_monitor(std::string_view etichetta) {
  auto maniglia = handle_of(etichetta);
  if (!maniglia) return std::unexpected(std::move(maniglia).error());
  maschera_.annerisci(*maniglia);
  return {};
}

std::expected<void, std::string> Schermatura::shield_window(std::string_view etichetta) {
  auto maniglia = handle_of(etichetta);
  if (!maniglia) return std::unexpected(std::move(maniglia).error());
  // The shell keeps it out of taskbar previews; that the system cannot exclude it is known.
  if (auto esito = finestre_.escludi_dalle_catture(etichetta, true); !esito) return std::unexpected(std::move(esito).error());
  {
    std::lock_guard guardia(lock_);
    // Listed before it is blackened, so a lascia that starts in between finds it and leaves the
    // mask alone.
    schermate_.insert(*maniglia);
  }
  maschera_.annerisci(*maniglia);
  return {};
}

Affinita Schermatura::leggi_affinita(std::string_view etichetta) {
  if (capture_protection_in_force(etichetta)) return Affinita::Esclusa;
  auto maniglia = finestre_.maniglia(etichetta);
  return maniglia && maschera_.annerita(*maniglia) ? Affinita::Nera : Affinita::Nessuna;
}

void Schermatura::lascia(std::string_view etichetta) {
  auto maniglia = finestre_.maniglia(etichetta);
  if (!maniglia) return;
  {
    std::lock_guard guardia(lock_);
    if (schermate_.contains(*maniglia)) return;
  }
  maschera_.togli(*maniglia);
}

void Schermatura::dimentica(std::string_view etichetta) {
  auto maniglia = finestre_.maniglia(etichetta);
  if (!maniglia) return;
  {
    std::lock_guard guardia(lock_);
    // If it stayed listed, a new window given the same handle would pass for shielded and lascia
    // would not uncover it.
    schermate_.erase(*maniglia);
  }
  maschera_.togli(*maniglia);
}

}  // namespace qv::desktop
