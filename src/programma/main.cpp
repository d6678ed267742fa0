// morvane-desktop [--cartella DIR] [--servizio URL] [--custodi LIST] [--auditor HEX] [--ca PEM]
//                 [--automation] [--avvio] [--vicini] [--file-diretti]
#include <algorithm>
#include <span>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "avvio/avvio.hpp"
#include "avvio/richieste_media.hpp"
#include "comandi/permessi.hpp"
#include "sistema/ambiente.hpp"
#include "sistema/dialoghi_gtk.hpp"
#include "sistema/mucchio.hpp"
#include "sistema/rifiuto_all_avvio.hpp"
#include "sistema/toast_raccolti.hpp"
#include "sistema/guscio/istanza.hpp"
#include "sistema/guscio/webkit.hpp"

namespace {

using namespace qv::desktop;

// The configuration is built on a thread with an 8 MiB stack, joined before the shell.
guscio::DichiarazioneFinestra build_configuration() {
  guscio::DichiarazioneFinestra dichiarazione;
  pthread_attr_t attributi;
  pthread_attr_init(&attributi);
  pthread_attr_setstacksize(&attributi, 8u << 20u);
  pthread_t filo;
  auto corpo = +[](void* fuori) -> void* {
    *static_cast<guscio::DichiarazioneFinestra*>(fuori) = main_window();
    return nullptr;
  };
  if (pthread_create(&filo, &attributi, corpo, &dichiarazione) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  // The thread writes its result into this frame's `dichiarazione`, so the function must not
  // return before it has ended.
  pthread_join(filo, nullptr);
  pthread_attr_destroy(&attributi);
  return dichiarazione;
}

// The exit code is the shell's own once the loop has run, 0 when the folder is already open in
// another instance, 2 for options that do not parse and 1 for every other refusal to start.
int run_app(int argc, char** argv) {
  bound_heap_arenas();
  const std::vector<std::string> argomenti(argv + 1, argv + argc);
  // Looked up in the raw arguments because the environment is cleaned before the options are
  // parsed, and the cleaning must already know whether WEBKIT_INSPECTOR_SERVER stays.
  const bool automazione = std::ranges::find(argomenti, "--automation") != argomenti.end();
  // unsetenv must not run while another thread reads the environment, so this comes before
  // build_configuration starts its thread and before the webview's shell is made.
  auto tolte = clean_environment(automazione);
  if (!tolte) {
    tell_refusal_at_start("morvane: l'ambiente non si ripulisce (" + tolte.error() + "), l'app non parte");
    return 1;
  }
  for (const auto& nome : *tolte) std::fprintf(stderr, "morvane: variabile tolta dall'ambiente: %s\n", nome.c_str());
  auto opzioni = parse_options(argomenti);
  if (!opzioni) {
    tell_refusal_at_start("morvane: " + opzioni.error());
    return 2;
  }

  // The shell that a later start on the same folder brings forward. It is null until setup has
  // succeeded and again once the loop has ended; a call in those times does nothing. The callback
  // only queues the work for the window's thread.
  std::atomic<guscio::Guscio*> aperto{nullptr};
  auto istanza = guscio::claim_instance(opzioni->cartella, [&aperto] {
    if (auto* g = aperto.load()) g->sul_filo_della_finestra([g] { g->porta_davanti(guscio::kFinestraPrincipale); });
  });
  if (!istanza) {
    // A true error means that another instance holds the folder, which is a normal end; a false
    // one means that the claim itself failed.
    if (istanza.error()) {
      std::fputs("morvane: Morvane e' gia' aperto su questa cartella: si mostra la sua finestra\n", stderr);
      return 0;
    }
    tell_refusal_at_start(
        "morvane: l'istanza di questa cartella non si prende: la cartella di sessione non e' solo di questo utente");
    return 1;
  }
  // Before anything writes in the folder or opens its store, and for the whole run.
  const auto tenuta = guscio::hold_data_folder(opzioni->cartella);
  if (!tenuta) {
    tell_refusal_at_start("morvane: " + tenuta.error());
    return 1;
  }
  (void)build_configuration();

  // The shell wants its handlers when it is made, and Programma wants the shell, so the handlers
  // capture this pointer by reference and it is filled in afterwards. They dereference it without
  // a test: no page request or command may be served before it is set.
  Programma* per_i_comandi = nullptr;
  auto media = [&per_i_comandi](guscio::RichiestaSchema richiesta, guscio::RispondiSchema rispondi) {
    handle_media_request(*per_i_comandi, std::move(richiesta), std::move(rispondi));
  };
  auto shell = guscio::new_webkit_shell(guscio::OpzioniWebKit{.automazione = opzioni->automazione, .media = media},
                                        [&per_i_comandi](guscio::RichiestaDellaPagina invocazione) {
                                          handle_command(*per_i_comandi, std::move(invocazione));
                                        },
                                        command_permitted);
  if (!shell) {
    tell_refusal_at_start("Morvane non e' partito: " + shell.error());
    return 1;
  }
  // Declared after the shell, whose reference it receives, so that it is destroyed before it.
  Programma programma(**shell);
  programma.toast = std::make_shared<ToastRaccolti>(programma.finestre, std::make_shared<ToastLibnotify>(), [] {
    // The steady clock does not jump when the system's time is changed.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  });
  per_i_comandi = &programma;
  set_link_question(guscio::gtk_link_question());
  if (opzioni->copione) {
    set_file_dialogs(std::make_shared<DialoghiDaCopione>(*opzioni->copione));
  } else {
    // On Linux this path names the running executable itself, whose main has a separate branch for
    // a dialog process.
    set_file_dialogs(std::make_shared<DialoghiGtk>("/proc/self/exe"));
  }
  if (auto fatto = setup_app(programma, *opzioni); !fatto) {
    tell_refusal_at_start("Morvane non e' partito: " + fatto.error());
    return 1;
  }
  programma.pc.appunti = guscio::main_window_clipboard(**shell);
  aperto.store(shell->get());
  const int codice = (*shell)->esegui();
  aperto.store(nullptr);
  handle_run_event(programma);
  return codice;
}

}  // namespace

int main(int argc, char** argv) {
  // Decided before anything in run_app, so a dialog process neither claims the instance nor holds
  // the data folder. With argc above 1, argv + 2 is at most argv + argc, and the span may be
  // empty.
  if (argc > 1 && argv[1] == kOpzioneDelDialogo) return run_dialog_process(std::span<char* const>(argv + 2, argv + argc));
  return run_app(argc, argv);
}
