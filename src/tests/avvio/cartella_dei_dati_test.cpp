// Every name of the data folder's table in turn, with a link to a file outside (to a copy of what a
// clean run keeps there, for a folder), a link to nothing, a hard link to a file outside, a FIFO or
// a file past its limit in its place, in a data folder a clean run left and in a new one, through
// runs of the program's own start: the window asks where it stands, link previews are switched off,
// the PC's settings saved, updates switched off and on again, the program ends and starts again.
// Nothing outside is opened, written, created, removed or given other rights, no run hangs, and
// where the program reads the name it says what stands there. Every name a clean run leaves in the
// folder has its row.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "avvio/avvio.hpp"
#include "avvio/opzioni.hpp"
#include "comandi/permessi.hpp"
#include "lib/nomi_della_cartella.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/esportazioni_interrotte.hpp"
#include "sistema/guscio/istanza.hpp"
#include "sistema/guscio/senza_testa.hpp"
#include "strumenti.hpp"

extern char** environ;

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;

static_assert(kEntratiDalBackup.nome == client::kDiarioDelBackup);
static_assert(kEsportazioniInCorso.nome == client::kDiarioDelleEsportazioni);

constexpr std::string_view kCorsa = "CartellaDeiDati.DISABLED_UnaCorsa";
constexpr const char* kDatiDellaCorsa = "QV_CORSA_DATI";
constexpr const char* kDettoDellaCorsa = "QV_CORSA_DETTO";
// Far above a run's few seconds under the sanitizers: past it the run hangs.
constexpr int kAttesaMassimaMs = 120'000;
constexpr std::string_view kDiChiUsaIlComputer = "un file di chi usa il computer\n";

// The window's questions and the user's acts of one start, each with its reply.
struct Passo {
  std::string_view comando;
  std::string_view corpo;
};
constexpr Passo kPassi[] = {
    {"desktop_stato_della_passphrase", "{}"},
    {"qv_client_is_registered", "{}"},
    {"desktop_anteprime_accese", R"({"accese":false})"},
    {"desktop_imposta_impostazioni_del_pc", R"({"anteprima":1,"comprimi":true})"},
    {"desktop_impostazioni_del_pc", "{}"},
    {"desktop_imposta_aggiornamenti", R"({"acceso":false})"},
    {"desktop_imposta_aggiornamenti", R"({"acceso":true})"},
    {"desktop_aggiornamenti_stato", "{}"},
    {"qv_client_staccato", "{}"},
};

// Two starts of the program on the data folder the parent names, each holding the folder as the
// program does and going through its steps and its end; what every step was told goes to the file the parent names. Run only by `run_program`.
TEST(CartellaDeiDati, DISABLED_UnaCorsa) {
  const char* dati = std::getenv(kDatiDellaCorsa);
  const char* detto = std::getenv(kDettoDellaCorsa);
  ASSERT_TRUE(dati && detto);
  std::ofstream uscita(detto);
  for (int giro = 0; giro < 2; ++giro) {
    Programma* programma = nullptr;
    guscio::GuscioSenzaTesta guscio{[&](guscio::RichiestaDellaPagina i) { handle_command(*programma, std::move(i)); },
                                    command_permitted};
    Programma p{guscio};
    programma = &p;
    const std::vector<std::string> riga = {"--cartella", dati, "--servizio", "https://127.0.0.1:9"};
    auto o = parse_options(riga);
    if (!o) {
      uscita << "opzioni: " << o.error() << "\n";
      continue;
    }
    // As the program does before anything else, for the whole start.
    const auto tenuta = guscio::hold_data_folder(o->cartella);
    if (!tenuta) {
      uscita << "cartella: " << tenuta.error() << "\n";
      continue;
    }
    if (auto avviato = setup_app(p, *o); !avviato) {
      uscita << "avvio: " << avviato.error() << "\n";
      continue;
    }
    for (const auto& passo : kPassi) {
      const auto risposta = guscio.invoca("principale", std::string(passo.comando), std::string(passo.corpo));
      uscita << passo.comando << ": " << risposta.json << "\n" << std::flush;
    }
    handle_run_event(p);
  }
}

struct Corsa {
  bool finita = false;
  int stato = -1;
  // What the steps were told, then what the program wrote to its standard streams.
  std::string detto;
};

// This binary started again to run the two starts over `dati`, its output kept in `caso`.
Corsa run_program(const fs::path& dati, const fs::path& caso) {
  fs::create_directories(caso);
  const auto detto = caso / "detto.txt";
  const auto flussi = caso / "flussi.txt";
  std::vector<std::string> argomenti = {"/proc/self/exe", "--gtest_filter=" + std::string(kCorsa),
                                        "--gtest_also_run_disabled_tests"};
  std::vector<char*> argv;
  for (auto& a : argomenti) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> ambiente = {std::string(kDatiDellaCorsa) + "=" + dati.string(),
                                       std::string(kDettoDellaCorsa) + "=" + detto.string()};
  for (char** e = environ; *e != nullptr; ++e) ambiente.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : ambiente) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_addopen(&azioni, 1, flussi.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&azioni, 1, 2);
  pid_t figlio = 0;
  const int avviato = posix_spawn(&figlio, "/proc/self/exe", &azioni, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&azioni);
  Corsa corsa;
  if (avviato != 0) return corsa;
  // The child's end is an event on its descriptor: waited for with a bound, never by sleeping.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, figlio, 0));
  pollfd attesa{pidfd, POLLIN, 0};
  corsa.finita = pidfd >= 0 && ::poll(&attesa, 1, kAttesaMassimaMs) == 1;
  if (!corsa.finita) ::kill(figlio, SIGKILL);
  ::waitpid(figlio, &corsa.stato, 0);
  if (pidfd >= 0) ::close(pidfd);
  corsa.detto = test::read_text(detto) + test::read_text(flussi);
  return corsa;
}

// Every open, read, write, creation, removal or change of rights in the folder outside, at any depth.
class Sorveglianza {
 public:
  // Every folder is listed before any is watched: the listing opens and reads them.
  explicit Sorveglianza(const fs::path& radice) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    std::vector<fs::path> cartelle{radice};
    for (const auto& e : fs::recursive_directory_iterator(radice)) {
      if (e.is_directory(errore_) && !e.is_symlink(errore_)) cartelle.push_back(e.path());
    }
    for (const auto& c : cartelle) nomi_[::inotify_add_watch(fd_, c.c_str(), IN_ALL_EVENTS)] = fs::relative(c, radice).string();
  }
  ~Sorveglianza() { ::close(fd_); }
  Sorveglianza(const Sorveglianza&) = delete;
  Sorveglianza& operator=(const Sorveglianza&) = delete;

  std::vector<std::string> seen() {
    std::vector<std::string> visti;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t i = 0; i < n;) {
        const auto* evento = reinterpret_cast<const inotify_event*>(buffer + i);
        visti.push_back(nomi_[evento->wd] + "/" + (evento->len > 0 ? evento->name : "") +
                        " mask=" + std::to_string(evento->mask));
        i += static_cast<ssize_t>(sizeof(inotify_event) + evento->len);
      }
    }
    return visti;
  }

 private:
  int fd_;
  std::map<int, std::string> nomi_;
  std::error_code errore_;
};

enum class Piantato { collegamento, collegamento_a_niente, collegamento_fisso, fifo, troppo_grande };

std::string_view name_of(Piantato p) {
  switch (p) {
    case Piantato::collegamento:
      return "un collegamento a un file fuori";
    case Piantato::collegamento_a_niente:
      return "un collegamento a niente";
    case Piantato::collegamento_fisso:
      return "un collegamento fisso a un file fuori";
    case Piantato::fifo:
      return "una FIFO";
    case Piantato::troppo_grande:
      return "un file troppo grande";
  }
  return {};
}

// The row's path with its family's '*' made one name of it.
std::string sample_path(const store::Voce& voce) {
  auto path = path_in_data_folder(voce);
  if (const auto stella = path.find('*'); stella != std::string::npos) path.replace(stella, 1, "prova");
  return path;
}

// Whether `path`, below the data folder, is a row's name or lies in a row's folder.
bool has_its_row(const std::string& path) {
  const auto matches = [](std::string_view nome, std::string_view modello) {
    const auto stella = modello.find('*');
    if (stella == std::string_view::npos) return nome == modello;
    const auto prima = modello.substr(0, stella);
    const auto dopo = modello.substr(stella + 1);
    return nome.size() >= prima.size() + dopo.size() && nome.starts_with(prima) && nome.ends_with(dopo) &&
           nome.substr(prima.size(), nome.size() - prima.size() - dopo.size()).find('/') == std::string_view::npos;
  };
  for (const auto& voce : data_folder_names()) {
    const auto modello = path_in_data_folder(voce);
    if (matches(path, modello)) return true;
    if (voce.genere == store::Genere::cartella && path.starts_with(modello + "/")) return true;
  }
  return false;
}

struct CartellaDeiDatiTest : ::testing::TestWithParam<Piantato> {
  CartellaDeiDatiTest() { make_outside(); }

  // The folder outside as each row finds it: a file of the user's, and a folder with another.
  void make_outside() const {
    fs::remove_all(fuori);
    fs::create_directories(fuori / "cartella");
    test::write_file(fuori / "bersaglio", as_bytes(kDiChiUsaIlComputer));
    test::write_file(fuori / "cartella" / "dentro", as_bytes(kDiChiUsaIlComputer));
  }

  // The outside folder's entries by their paths in it, each with its rights and, for a file, its bytes.
  std::map<std::string, std::string> outside() const {
    std::map<std::string, std::string> voci;
    for (const auto& e : fs::recursive_directory_iterator(fuori)) {
      const auto diritti = std::to_string(static_cast<unsigned>(e.status().permissions()));
      voci[fs::relative(e.path(), fuori).string()] =
          diritti + (e.is_regular_file() ? " " + test::read_text(e.path()) : " (cartella)");
    }
    return voci;
  }

  // What differs outside from `prima`, by name.
  std::vector<std::string> changed_outside(const std::map<std::string, std::string>& prima) const {
    std::vector<std::string> cambiati;
    const auto adesso = outside();
    for (const auto& [nome, voce] : adesso) {
      if (!prima.contains(nome)) cambiati.push_back(nome + " made");
      else if (prima.at(nome) != voce) cambiati.push_back(nome + " changed");
    }
    for (const auto& [nome, voce] : prima) {
      if (!adesso.contains(nome)) cambiati.push_back(nome + " removed");
    }
    return cambiati;
  }

  // Whether `p` can stand at the row's name `dove`, and then stands there. A link in a folder's
  // place leads to a copy, outside, of what a clean run keeps in that folder: every name the
  // program looks up there is found.
  bool plant(const store::Voce& voce, Piantato p, const fs::path& dove) {
    const bool cartella = voce.genere == store::Genere::cartella;
    if (p == Piantato::troppo_grande && !cartella && voce.limite == kLimiteAltrui) return false;
    // A folder has no second name.
    if (p == Piantato::collegamento_fisso && cartella) return false;
    fs::create_directories(dove.parent_path());
    fs::remove_all(dove);
    const auto copia = fuori / "copia";
    switch (p) {
      case Piantato::collegamento:
        if (cartella) {
          fs::remove_all(copia);
          fs::create_directories(copia);
          if (const auto suo = pulita / sample_path(voce); fs::is_directory(fs::symlink_status(suo)))
            fs::copy(suo, copia, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
        fs::create_symlink(cartella ? copia : fuori / "bersaglio", dove);
        break;
      case Piantato::collegamento_a_niente:
        fs::create_symlink(fuori / "non-c-e", dove);
        break;
      case Piantato::collegamento_fisso:
        fs::create_hard_link(fuori / "bersaglio", dove);
        break;
      case Piantato::fifo:
        EXPECT_EQ(::mkfifo(dove.c_str(), 0600), 0);
        break;
      // In place of a folder, a file is what does not belong.
      case Piantato::troppo_grande:
        test::write_file(dove, Bytes(cartella ? 1 : voce.limite + 1, 'x'));
        break;
    }
    return true;
  }

  // The program's two starts over `dati`, with the row's `voce` planted at its name: nothing
  // outside is touched, and the program says what stands there where it reads the name.
  void run_over_the_planted(const store::Voce& voce, const fs::path& dati) {
    const auto dove = sample_path(voce);
    if (!plant(voce, GetParam(), dati / dove)) return;
    const auto fuori_prima = outside();
    Sorveglianza sorveglianza(fuori);
    const auto corsa = run_program(dati, dati.string() + "-corsa");
    EXPECT_TRUE(corsa.finita) << "the run hangs";
    EXPECT_TRUE(WIFEXITED(corsa.stato) && WEXITSTATUS(corsa.stato) == 0) << corsa.detto;
    EXPECT_EQ(sorveglianza.seen(), std::vector<std::string>{});
    EXPECT_EQ(changed_outside(fuori_prima), std::vector<std::string>{});
    // A name the program reads back is told as what stands there, once it is not what it wrote.
    // The chats' timer memory is read only when a chat's timer is set, which the unlinked PC of
    // this run cannot do.
    const bool nominato = (voce.apertura & uso::letto) != 0 && GetParam() != Piantato::collegamento_a_niente &&
                          voce.nome.find('*') == std::string_view::npos && voce.nome != kScomparsa.nome;
    if (nominato) {
      const auto registro = dati / path_in_data_folder(kRegistro);
      const auto detto =
          corsa.detto + (fs::is_regular_file(fs::symlink_status(registro)) ? test::read_text(registro) : "");
      EXPECT_NE(detto.find(fs::path(dove).filename().string()), std::string::npos) << detto;
    }
    // A mark of the program's own is made again in place of what stood there: the store opens.
    const bool del_magazzino = voce.nome.starts_with(kMagazzino.nome);
    if (voce.genere == store::Genere::segno && (voce.apertura & uso::scritto_intero) != 0 && !del_magazzino) {
      const std::string aperto = "qv_client_is_registered: {\"ok\"";
      const auto primo = corsa.detto.find(aperto);
      EXPECT_TRUE(primo != std::string::npos && corsa.detto.find(aperto, primo + 1) != std::string::npos) << corsa.detto;
    }
    fs::remove_all(dati);
    make_outside();
  }

  test::Cartella radice;
  const fs::path fuori = radice.path() / "fuori";
  const fs::path pulita = radice.path() / "pulita";
};

TEST_P(CartellaDeiDatiTest, NothingOutsideIsTouchedAndTheProgramSaysWhatStandsThere) {
  const auto prima = run_program(pulita, radice.path() / "corsa-pulita");
  ASSERT_TRUE(prima.finita && WIFEXITED(prima.stato) && WEXITSTATUS(prima.stato) == 0) << prima.detto;
  for (const auto& voce : data_folder_names()) {
    const auto riga = std::to_string(&voce - data_folder_names().data());
    {
      SCOPED_TRACE(sample_path(voce) + ": " + std::string(name_of(GetParam())) + ", in a folder a clean run left");
      const auto dati = radice.path() / ("dati-" + riga);
      fs::copy(pulita, dati, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      run_over_the_planted(voce, dati);
    }
    SCOPED_TRACE(sample_path(voce) + ": " + std::string(name_of(GetParam())) + ", in a new folder");
    run_over_the_planted(voce, radice.path() / ("nuova-" + riga));
  }
}

// One suite each, so that the five run side by side.
INSTANTIATE_TEST_SUITE_P(Collegamento, CartellaDeiDatiTest, ::testing::Values(Piantato::collegamento));
INSTANTIATE_TEST_SUITE_P(CollegamentoANiente, CartellaDeiDatiTest, ::testing::Values(Piantato::collegamento_a_niente));
INSTANTIATE_TEST_SUITE_P(CollegamentoFisso, CartellaDeiDatiTest, ::testing::Values(Piantato::collegamento_fisso));
INSTANTIATE_TEST_SUITE_P(Fifo, CartellaDeiDatiTest, ::testing::Values(Piantato::fifo));
INSTANTIATE_TEST_SUITE_P(TroppoGrande, CartellaDeiDatiTest, ::testing::Values(Piantato::troppo_grande));

// A clean run's every entry, a name of the table or in a folder of its: a name the program begins
// to keep without its row fails here.
TEST(CartellaDeiDati, EveryNameAcleanRunLeavesHasItsRow) {
  test::Cartella radice;
  const auto dati = radice.path() / "dati";
  const auto corsa = run_program(dati, radice.path() / "corsa");
  ASSERT_TRUE(corsa.finita && WIFEXITED(corsa.stato) && WEXITSTATUS(corsa.stato) == 0) << corsa.detto;
  std::vector<std::string> senza_riga;
  for (auto it = fs::recursive_directory_iterator(dati); it != fs::recursive_directory_iterator(); ++it) {
    const auto path = fs::relative(it->path(), dati).string();
    if (!has_its_row(path)) senza_riga.push_back(path);
  }
  EXPECT_EQ(senza_riga, std::vector<std::string>{});
}

}  // namespace
}  // namespace qv::desktop
