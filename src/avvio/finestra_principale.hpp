#pragma once
// What the program does to its main window beyond showing it: the exclusion from screen
// capture, the backdrop and the accent colour that follow the system's appearance.

#include <expected>
#include <string>

#include "comandi/stati.hpp"
#include "lib/fatto.hpp"
#include "sistema/aspetto.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop {

class Programma;

// Registered by the set-up; no command takes it.
template <>
struct ChiaveDelloStato<Aspetto> {
  static constexpr std::string_view value = "aspetto";
};

// The set-up's steps on the main window once it exists: shielded from capture, backdrop, and
// the first appearance stored in `Aspetto`. Only the shielding can fail the set-up.
[[nodiscard]] Fatto dress_main_window(Programma& programma);

// On focus and theme changes: the new theme and accent, when they differ from the stored
// ones, reach the page.
void refresh_window_appearance(Programma& programma);

// After every load of the main window's page.
void send_appearance(Programma& programma);

}  // namespace qv::desktop
