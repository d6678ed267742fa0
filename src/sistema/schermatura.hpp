#pragma once
// Keeping the application's windows out of screen captures, on X11. Every client of an X server
// may read the screen, so nothing keeps a window out of another program's capture: switching the
// exclusion on fails, and says so. What can be done is keeping our windows out of our own screen
// share: a window made black there is one whose handle is in the capture's mask.

#include <cstdint>
#include <expected>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "sistema/guscio/guscio.hpp"
#include "sistema/maschera_della_cattura.hpp"

namespace qv::desktop {

// A window's standing toward captures, with the values the system's own names carry.
enum class Affinita : std::uint32_t { Nessuna = 0, Nera = 1, Esclusa = 0x11 };

inline constexpr std::string_view kSenzaEsclusione = "questo sistema non esclude le finestre dalle catture degli altri programmi";

class Schermatura {
 public:
  Schermatura(guscio::Guscio& finestre, MascheraDellaCattura& maschera) : finestre_(finestre), maschera_(maschera) {}

  // Switches the window's exclusion on; fails unless the system keeps it out of every capture.
  [[nodiscard]] std::expected<void, std::string> set_capture_protection(std::string_view etichetta);
  [[nodiscard]] bool capture_protection_in_force(std::string_view etichetta);
  // Black in our own share from now on.
  [[nodiscard]] std::expected<void, std::string> affinita_monitor(std::string_view etichetta);
  // Out of taskbar previews and black in our own share for as long as the window lives.
  [[nodiscard]] std::expected<void, std::string> shield_window(std::string_view etichetta);
  // Nessuna too for a window without a handle.
  [[nodiscard]] Affinita leggi_affinita(std::string_view etichetta);
  // Our own share may see the window again, unless it was shielded when made.
  void lascia(std::string_view etichetta);
  // The window is going: its handle leaves the mask, since the server may give it to another.
  void dimentica(std::string_view etichetta);

 private:
  std::expected<ManigliaNativa, std::string> handle_of(std::string_view etichetta);

  guscio::Guscio& finestre_;
  MascheraDellaCattura& maschera_;
  std::mutex lock_;
  std::set<ManigliaNativa> schermate_;  // under lock_
};

}  // namespace qv::desktop
