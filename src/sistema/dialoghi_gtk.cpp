/*
 * Shows each file dialog in a child process and brings the chosen path back through a pipe. ask()
 * is the program's side: it spawns the child, reads the pipe to its end, then reaps the child and
 * judges its exit status. run_dialog_process() is the child's side: it checks its options, runs
 * the chooser and writes the path. No bytes with status 0 mean a cancel and any other ending is an
 * error, so both sides must agree on the options, the descriptor and the status.
 */
#include "sistema/dialoghi_gtk.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtk/gtk.h>

extern char** environ;

namespace qv::desktop {
namespace {

constexpr int kRispostaDelDialogo = 3;
constexpr std::string_view kApri = "apri";
constexpr std::string_view kSalva = "salva";

std::string chosen_path(GtkFileChooser* scelta, const std::string& proposto) {
  gchar* nome = gtk_file_chooser_get_filename(scelta);
  std::filesystem::path percorso = nome != nullptr ? nome : "";
  g_free(nome);
  // With the proposal "foto.jpg", a typed "mare" becomes "mare.jpg" and "mare.png" stays as it is.
  // Opening passes an empty proposal and so skips this.
  if (!proposto.empty() && !percorso.filename().string().contains('.')) {
    if (auto estensione = default_extension(proposto)) percorso += "." + *estensione;
  }
  return percorso.native();
}

// Runs the chooser to its close: the path chosen, empty for a cancel.
std::string run_chooser(bool salva, const std::string& proposto) {
  // The buttons in the program's words, not in the system's language.
  auto* dialogo = gtk_file_chooser_native_new(salva ? "Salva" : "Scegli un file", nullptr,
                                              salva ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                              salva ? "_Salva" : "_Apri", "_Annulla");
  auto* scelta = GTK_FILE_CHOOSER(dialogo);
  gtk_file_chooser_set_local_only(scelta, TRUE);
  gtk_file_chooser_set_select_multiple(scelta, FALSE);
  if (salva) {
    gtk_file_chooser_set_do_overwrite_confirmation(scelta, FALSE);
    gtk_file_chooser_set_current_name(scelta, proposto.c_str());
  }
  std::string percorso;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialogo)) == GTK_RESPONSE_ACCEPT) percorso = chosen_path(scelta, proposto);
  g_object_unref(dialogo);
  return percorso;
}

bool write_all(int fd, std::string_view testo) {
  while (!testo.empty()) {
    const auto scritti = write(fd, testo.data(), testo.size());
    if (scritti < 0 && errno == EINTR) continue;
    if (scritti <= 0) return false;
    // A short write drops only the bytes accepted, and the loop sends the rest.
    testo.remove_prefix(static_cast<std::size_t>(scritti));
  }
  return true;
}

std::string read_all(int fd) {
  std::string letto;
  char blocco[4096];
  for (;;) {
    const auto n = read(fd, blocco, sizeof blocco);
    if (n < 0 && errno == EINTR) continue;
    // The pipe ends once its last write end is closed. An error also stops here with what came so
    // far.
    if (n <= 0) return letto;
    letto.append(blocco, static_cast<std::size_t>(n));
  }
}

// Ties the spawn actions to a scope, so that each return of ask() frees them. Copying is barred
// because two copies would destroy the same actions.
struct AzioniDelFiglio {
  AzioniDelFiglio() { posix_spawn_file_actions_init(&azioni); }
  ~AzioniDelFiglio() { posix_spawn_file_actions_destroy(&azioni); }
  AzioniDelFiglio(const AzioniDelFiglio&) = delete;
  AzioniDelFiglio& operator=(const AzioniDelFiglio&) = delete;
  posix_spawn_file_actions_t azioni{};
};

// Starts the dialog's process and waits for its answer. It gets none of the program's files: every
// descriptor past the answer's is closed in it, so no lock the program holds lives on in it.
PercorsoDelDialogo ask(const std::filesystem::path& programma, std::string_view azione, const std::string& proposto) {
  int tubo[2];
  // Close-on-exec keeps both ends out of other processes the program may start meanwhile; a write
  // end left open in one of them would keep read_all() waiting.
  if (pipe2(tubo, O_CLOEXEC) != 0) return std::unexpected(std::string("il dialogo dei file non si apre: ") + std::strerror(errno));
  AzioniDelFiglio figlio;
  // The child performs these in the order added. The pipe must be duplicated onto descriptor 3
  // before everything from 4 up is closed, or its own write end could be gone first.
  posix_spawn_file_actions_addopen(&figlio.azioni, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&figlio.azioni, tubo[1], kRispostaDelDialogo);
  posix_spawn_file_actions_addclosefrom_np(&figlio.azioni, kRispostaDelDialogo + 1);
  // The argument vector wants writable char pointers, so each argument is a local string that must
  // outlive the spawn call.
  std::string nome_del_programma = "morvane-desktop";
  std::string opzione(kOpzioneDelDialogo);
  std::string cosa(azione);
  std::string proposta = proposto;
  std::vector<char*> argomenti = {nome_del_programma.data(), opzione.data(), cosa.data()};
  if (azione == kSalva) argomenti.push_back(proposta.data());
  argomenti.push_back(nullptr);
  pid_t pid = -1;
  const int avviato = posix_spawn(&pid, programma.c_str(), &figlio.azioni, nullptr, argomenti.data(), environ);
  // The parent's own write end has to go before the read, which would otherwise never see the end
  // of the pipe.
  close(tubo[1]);
  // posix_spawn returns its error number instead of setting errno.
  if (avviato != 0) {
    close(tubo[0]);
    return std::unexpected(std::string("il dialogo dei file non si apre: ") + std::strerror(avviato));
  }
  // Reading comes before waiting: a child blocked on a full pipe could not exit.
  auto risposta = read_all(tubo[0]);
  close(tubo[0]);
  int stato = 0;
  while (waitpid(pid, &stato, 0) < 0 && errno == EINTR) {
  }
  // A child that was killed or failed may have written part of a path, so its text is not used.
  if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0) {
    return std::unexpected(std::string("il dialogo dei file si e' chiuso senza una risposta"));
  }
  if (risposta.empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>(std::filesystem::path(std::move(risposta)));
}

}  // namespace

PercorsoDelDialogo DialoghiGtk::pick_file_to_open() { return ask(programma_, kApri, {}); }

PercorsoDelDialogo DialoghiGtk::pick_file_to_save(std::string_view nome_proposto) {
  return ask(programma_, kSalva, std::string(nome_proposto));
}

int run_dialog_process(std::span<char* const> opzioni) {
  // Gone with the program that waits for it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  const bool salva = !opzioni.empty() && opzioni[0] == kSalva;
  // Accepts exactly "apri", or "salva" with one name. The test for no options comes first because
  // the next one reads opzioni[0].
  if (opzioni.empty() || (!salva && opzioni[0] != kApri) || opzioni.size() != (salva ? 2U : 1U)) {
    std::fputs("morvane: il dialogo dei file non sa che dialogo aprire\n", stderr);
    return 2;
  }
  // Unlike gtk_init, this returns when no display opens, so the failure can become an exit status.
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    std::fputs("morvane: il dialogo dei file non si apre: nessuno schermo\n", stderr);
    return 1;
  }
  // On a cancel the path is empty: write_all() writes nothing, succeeds, and the status is 0.
  return write_all(kRispostaDelDialogo, run_chooser(salva, salva ? opzioni[1] : "")) ? 0 : 1;
}

}  // namespace qv::desktop
