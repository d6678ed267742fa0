#pragma once
// The start of the program inside its shell: the core opened on this PC's archive, the main
// window made and shown, and every command of the interface handed to its handler.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "aggiornamento/aggiornamento.hpp"
#include "avvio/opzioni.hpp"
#include "avvio/vicini_all_avvio.hpp"
#include "comandi/dispatcher.hpp"
#include "nucleo/nucleo.hpp"
#include "sistema/guscio/guscio.hpp"
#include "sistema/maschera_della_cattura.hpp"
#include "sistema/toast.hpp"

namespace qv::desktop {

inline constexpr std::string_view kNomeProdotto = "Morvane";

// True while the tray icon is in use: closing the main window then only hides it.
extern std::atomic<bool> vassoio_attivo;

// The program as its commands see it: the managed states, and the pool their tasks run on.
class Programma final : public Applicazione {
 public:
  explicit Programma(guscio::Guscio& shell) : finestre(shell) {}
  ~Programma() override;
  void avvia(std::move_only_function<void()> compito) override;
  void avvia_a_parte(std::move_only_function<void()> compito) override;
  boost::asio::any_io_executor executor() { return pool_.get_executor(); }

  guscio::Guscio& finestre;
  // Message notifications; none where the program shows none.
  std::shared_ptr<Toast> toast;
  // Set up with the updater; read at exit.
  std::optional<ServiziAggiornamenti> aggiornamenti;
  // The local addresses a call's media gather on, every interface's when empty; set before the
  // core starts.
  std::vector<std::string> indirizzi_delle_chiamate;
  // One for the process: the call windows' cover fills it, our own screen capture paints the
  // windows it names black.
  std::shared_ptr<MascheraDellaCattura> maschera_della_cattura = std::make_shared<MascheraDellaCattura>();

 private:
  boost::asio::thread_pool pool_{4};
};

// The declaration of the main window.
guscio::DichiarazioneFinestra main_window();

// What this PC's platform gives the core: the stand-ins for the TPM and DPAPI in the data
// folder, the system clock, and the engine trusting the given authority when there is one; with
// `--vicini`, the engines' carriers are kept in `vicini`.
[[nodiscard]] std::expected<Piattaforma, std::string> platform_for(const Opzioni& opzioni,
                                                                   std::shared_ptr<ViciniDelProgramma> vicini);

// Opens the archive and registers the core's states; never fails as a whole.
void core_start(Programma& programma, const Percorsi& percorsi, ConfigurazioneNucleo configurazione,
                Piattaforma piattaforma);

// Runs once, on the UI thread, before the loop.
[[nodiscard]] Fatto setup_app(Programma& programma, const Opzioni& opzioni);

// The command handler: every invocation the shell accepted goes to the dispatcher, which
// answers it once.
void handle_command(Programma& programma, guscio::RichiestaDellaPagina invocazione);

// The exit step: the pump is stopped and a verified update is installed.
void handle_run_event(Programma& programma);

}  // namespace qv::desktop
