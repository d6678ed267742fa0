#pragma once
// The start of the program inside its shell: the core opened on this PC's archive, the main
// window made and shown, and every command of the interface handed to its handler.

#include <memory>

#include "avvio/opzioni.hpp"
#include "nucleo/nucleo.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop {

inline constexpr std::string_view kNomeProdotto = "Morvane";

// The declaration of the main window.
guscio::DichiarazioneFinestra main_window();

// What this PC's platform gives the core: the stand-ins for the TPM and DPAPI in the data
// folder, the system clock, and the engine trusting the given authority when there is one.
[[nodiscard]] std::expected<Piattaforma, std::string> platform_for(const Opzioni& opzioni);

// Opens the archive and registers the core's states; never fails as a whole.
void core_start(guscio::Guscio& guscio, const Percorsi& percorsi, ConfigurazioneNucleo configurazione,
                Piattaforma piattaforma);

// Runs once, on the UI thread, before the loop.
[[nodiscard]] Fatto setup_app(guscio::Guscio& guscio, const Opzioni& opzioni);

// The command handler: each accepted invocation runs on a thread of its own.
void handle_command(guscio::Guscio& guscio, guscio::Invocazione invocazione);

// The exit step: the pump is told to stop, not waited for.
void handle_exit(guscio::Guscio& guscio);

}  // namespace qv::desktop
