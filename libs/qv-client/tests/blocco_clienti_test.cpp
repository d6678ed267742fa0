#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "prova_client.hpp"
#include "qv/client/blocco_clienti.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

using namespace std::chrono_literals;

// Counts its runs.
struct PassoContato final : StartupPass {
  store::Result<void> run(store::Store&) override {
    ++volte;
    return {};
  }
  std::atomic<int> volte{0};
};

// Says it has begun, then never ends: the process is killed in its pass.
struct PassoSenzaFine final : StartupPass {
  explicit PassoSenzaFine(std::filesystem::path dove) : segno(std::move(dove)) {}
  store::Result<void> run(store::Store&) override {
    std::ofstream(segno) << "dentro";
    for (;;) std::this_thread::sleep_for(10ms);
  }
  std::filesystem::path segno;
};

bool aspetta_il_file(const std::filesystem::path& path) {
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Whether another holder could take the file exclusively right now.
bool libero(const std::filesystem::path& database) {
  auto file = open_lock_file(database);
  auto attempt = (*file)->try_exclusive();
  return attempt && *attempt == BloccoDiFile::Tentativo::Preso;
}

TEST(ClientsLock, TheFirstOpenRunsThePassAndLaterOnesSkipIt) {
  test::TemporaryFolder cartella;
  auto db = cartella.path / "morvane.qvdb";
  auto primo = std::make_shared<PassoContato>();
  auto secondo = std::make_shared<PassoContato>();
  auto a = test::apri(test::config_di_prova(db), test::con_passo(primo));
  EXPECT_EQ(primo->volte, 1);
  EXPECT_TRUE(std::filesystem::exists(cartella.path / "morvane.qvdb.clients.lock"));
  EXPECT_TRUE(test_engine(a).clients_lock.shared_held());

  auto b = test::apri(test::config_di_prova(db), test::con_passo(secondo));
  EXPECT_EQ(secondo->volte, 0);
  EXPECT_FALSE(libero(db));
}

// A link at the lock's name, to a file of the user's or to a name where nothing is, or a hard link
// to a file of the user's: the open is refused as for a link at the store's other names, and
// nothing outside is changed or made.
TEST(ClientsLock, ALinkAtTheLocksNameIsRefusedAndLeadsNowhere) {
  test::TemporaryFolder cartella;
  auto db = cartella.path / "morvane.qvdb";
  { auto first = test::apri(test::config_di_prova(db)); }
  const auto blocco = cartella.path / "morvane.qvdb.clients.lock";
  const auto fuori = cartella.path / "fuori.txt";
  struct Caso {
    std::string_view nome;
    bool esiste;
    bool fisso;
  };
  for (const auto& [nome, esiste, fisso] : {Caso{"a link to a file outside", true, false},
                                            Caso{"a link to nothing", false, false},
                                            Caso{"a hard link to a file outside", true, true}}) {
    SCOPED_TRACE(nome);
    std::filesystem::remove(fuori);
    if (esiste) std::ofstream(fuori) << "di chi usa il computer\n";
    std::filesystem::remove(blocco);
    fisso ? std::filesystem::create_hard_link(fuori, blocco) : std::filesystem::create_symlink(fuori, blocco);
    auto client = open_client(test::config_di_prova(db), test::chiave_di_prova());
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(error_code(client.error()), "magazzino_guasto");
    EXPECT_EQ(error_text(client.error()),
              "il magazzino locale morvane.qvdb ha un collegamento ad altro file al posto del suo "
              "morvane.qvdb.clients.lock; Morvane non lo apre e non vi scrive niente");
    EXPECT_EQ(std::filesystem::exists(fuori), esiste);
    if (esiste) {
      EXPECT_EQ(std::filesystem::file_size(fuori), 23u);
    }
  }
}

TEST(ClientsLock, AnInMemoryStoreRunsThePassWithoutALockFile) {
  auto passo = std::make_shared<PassoContato>();
  auto client = test::apri(test::config_di_prova(), test::con_passo(passo));
  EXPECT_EQ(passo->volte, 1);
  EXPECT_FALSE(test_engine(client).clients_lock.file_present());
  EXPECT_FALSE(test_engine(client).media.cartella.has_value());
  auto guard = test_engine(client).clients_lock.acquire_shared();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(test_engine(client).clients_lock.users(), 1U);
}

// The other process of a test; whatever fails, it does not outlive the test.
struct AltroProcesso {
  explicit AltroProcesso(pid_t p) : pid(p) {}
  ~AltroProcesso() { uccidi(); }
  AltroProcesso(const AltroProcesso&) = delete;
  AltroProcesso& operator=(const AltroProcesso&) = delete;

  // True when it ended by the signal.
  bool uccidi() {
    if (pid <= 0) return false;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
    return WIFSIGNALED(status);
  }

  pid_t pid;
};

struct Esito {
  std::expected<Client, ClientError> client;
  int passi;
};

// Opens the database while the other process holds it, checks that the open waits, then
// kills the other process and gives what the open came to.
Esito apri_mentre_l_altro_tiene(const std::filesystem::path& db, AltroProcesso& altro) {
  auto passo = std::make_shared<PassoContato>();
  std::atomic<bool> aperto{false};
  std::optional<std::expected<Client, ClientError>> esito;
  std::thread apertura([&] {
    esito.emplace(open_client(test::config_di_prova(db), test::chiave_di_prova(), test::con_passo(passo)));
    aperto = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(aperto);
  EXPECT_TRUE(altro.uccidi());
  apertura.join();
  return {std::move(*esito), passo->volte.load()};
}

TEST(ClientsLock, ASecondProcessWaitsForThePassAndGoesOnWhenTheFirstIsKilled) {
  test::TemporaryFolder cartella;
  auto db = cartella.path / "morvane.qvdb";
  auto segno = cartella.path / "nel-passo";

  // Forked before this process starts any thread of its own.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ClientServices services;
    services.startup_pass = std::make_shared<PassoSenzaFine>(segno);
    auto client = open_client(test::config_di_prova(db), test::chiave_di_prova(), std::move(services));
    ::_exit(client ? 0 : 1);
  }
  AltroProcesso primo(pid);
  ASSERT_TRUE(aspetta_il_file(segno));

  auto secondo = apri_mentre_l_altro_tiene(db, primo);
  ASSERT_TRUE(secondo.client.has_value()) << error_text(secondo.client.error());
  // The killed pass was rolled back and its lock died with it: the second is now alone and
  // takes up the work itself.
  EXPECT_EQ(secondo.passi, 1);
  EXPECT_TRUE(test_engine(*secondo.client).clients_lock.shared_held());
}

TEST(ClientsLock, WhileAnotherProcessHoldsTheFileTheOpenSkipsThePassAndWaits) {
  test::TemporaryFolder cartella;
  auto db = cartella.path / "morvane.qvdb";
  { auto first = test::apri(test::config_di_prova(db)); }
  auto segno = cartella.path / "tiene";

  // The other process holds the file as a process in its pass does, without the database.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto file = open_lock_file(db);
    if (!file || !(*file)->try_exclusive()) ::_exit(1);
    std::ofstream(segno) << "tiene";
    for (;;) ::pause();
  }
  AltroProcesso altro(pid);
  ASSERT_TRUE(aspetta_il_file(segno));

  auto secondo = apri_mentre_l_altro_tiene(db, altro);
  ASSERT_TRUE(secondo.client.has_value()) << error_text(secondo.client.error());
  EXPECT_EQ(secondo.passi, 0);
  EXPECT_TRUE(test_engine(*secondo.client).clients_lock.shared_held());
}

TEST(ClientsLock, TheCountedGuardLetsGoWhenTheLastHolderEnds) {
  test::TemporaryFolder cartella;
  auto db = cartella.path / "morvane.qvdb";
  auto client = test::apri(test::config_di_prova(db));
  auto& lock = test_engine(client).clients_lock;
  lock.release_when_unused();
  {
    auto uno = lock.acquire_shared();
    ASSERT_TRUE(uno.has_value());
    {
      auto due = lock.acquire_shared();
      ASSERT_TRUE(due.has_value());
      EXPECT_EQ(lock.users(), 2U);
    }
    EXPECT_EQ(lock.users(), 1U);
    EXPECT_TRUE(lock.shared_held());
    EXPECT_FALSE(libero(db));
  }
  EXPECT_EQ(lock.users(), 0U);
  EXPECT_FALSE(lock.shared_held());
  EXPECT_TRUE(libero(db));

  // The next guard takes the shared lock again.
  auto ancora = lock.acquire_shared();
  ASSERT_TRUE(ancora.has_value());
  EXPECT_TRUE(lock.shared_held());
  EXPECT_FALSE(libero(db));
}

TEST(ClientsLock, WithoutTheReleaseFlagTheSharedLockStays) {
  test::TemporaryFolder cartella;
  auto db = cartella.path / "morvane.qvdb";
  auto client = test::apri(test::config_di_prova(db));
  { auto guard = test_engine(client).clients_lock.acquire_shared(); }
  EXPECT_TRUE(test_engine(client).clients_lock.shared_held());
  EXPECT_FALSE(libero(db));
}

}  // namespace
}  // namespace qv::client
