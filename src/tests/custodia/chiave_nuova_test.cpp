/*
 * Runs remake_store_key on a data folder whose TPM, clock and log come from test::Ambiente, and
 * judges it by the outcome, the log, the keys left in the TPM and the files left on disk. The
 * usual path is a first start that makes envelope and store, then a renewal, then a look into the
 * store through a freshly unwrapped key. A marker put in the old store tells it from a new, empty
 * one. Other tests interrupt the renewal, by SIGKILL at a given step or with a file that cannot be
 * deleted, and start again over what is left.
 */
#include "custodia/chiave_nuova.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "custodia/ambiente.hpp"
#include "custodia/file_di_custodia.hpp"
#include "custodia/involucro.hpp"
#include "custodia/passphrase.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/store.hpp"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::contiene;
using test::testo_del_guaio;

// Both have the shape of a store key name, the prefix and 32 hex digits, but no envelope refers to
// them. The renewal must find them by listing the TPM, not by reading the envelope.
const std::string kStantia1 = "Morvane-magazzino-11111111111111111111111111111111";
const std::string kStantia2 = "Morvane-magazzino-22222222222222222222222222222222";

// The store that the current envelope opens, if any; unwrapping a TPM envelope changes nothing.
std::optional<std::string> segno_nel_magazzino(test::Ambiente& pc) {
  auto chiave = unwrap_store_key(*pc.spento(), std::nullopt);
  if (!chiave) return std::nullopt;
  auto magazzino = store::store_open(pc.percorsi.database.string(), std::move(chiave->chiave));
  if (!magazzino) return std::nullopt;
  auto segno = store::meta_get(*magazzino, "segno-di-prova");
  // An empty string means that the store opened but has no marker, so it is a new one. A store
  // that does not open gives nullopt instead, and the callers' comparison with "" fails on that.
  if (!segno || !*segno) return std::string();
  return std::string(as_text(**segno));
}

// The first start's store, marked so that the old one can be told from a new one.
void primo_avvio_con_segno(test::Ambiente& pc) {
  pc.avvia().reset();
  auto chiave = unwrap_store_key(*pc.spento(), std::nullopt);
  // A failed ASSERT returns from this helper alone: the calling test goes on, with the failure
  // already recorded.
  ASSERT_TRUE(chiave);
  auto magazzino = store::store_open(pc.percorsi.database.string(), std::move(chiave->chiave));
  ASSERT_TRUE(magazzino);
  ASSERT_TRUE(store::meta_put(*magazzino, "segno-di-prova", as_bytes("vecchio")));
}

TEST(ChiaveNuova, RenewalDeletesTheOldStoreAndEveryTpmKey) {
  test::Ambiente pc;
  primo_avvio_con_segno(pc);
  // The name has to be read now, because the renewal replaces the envelope that carries it.
  auto vecchia = std::get<InvolucroTpm>(*parse_involucro(test::read_file(pc.percorsi.chiave_avvolta))).nome;
  ASSERT_TRUE(pc.tpm->crea_chiave(kStantia1));
  ASSERT_TRUE(pc.tpm->crea_chiave(kStantia2));
  ASSERT_TRUE(pc.tpm->crea_chiave("Altra-chiave"));
  const auto& p = pc.percorsi;
  // One file for each place the renewal has to clear, plus altro.txt, which stands beside the
  // database without sharing its name and must survive.
  for (const auto& f : {p.cartella / "morvane.qvdb-vecchio", p.cartella / "morvane.qvdb.lock", p.cartella / "altro.txt",
                        p.scomparsa, p.passphrase_tentativi, p.senza_tpm_vista, p.guasti / "rapporto.json",
                        p.media / "foto.jpg", p.webview / "dati", p.aperti / "copia.pdf", p.registro_vecchio}) {
    fs::create_directories(f.parent_path());
    test::write_file(f, as_bytes("x"));
  }
  auto nucleo = pc.avvia();
  ASSERT_EQ(testo_del_guaio(*nucleo), "aperto");
  std::vector<int> passi;
  // The hook gets the number of each step as the renewal reaches it. The kill test further down
  // relies on the same numbers to choose where to die.
  nucleo->ganci.avanzamento_chiave_nuova = [&](int passo) { passi.push_back(passo); };
  int chiusure = 0;
  nucleo->closed_hook = [&] { ++chiusure; };

  auto esito = remake_store_key(*nucleo, false);
  ASSERT_TRUE(esito) << esito.error().error;
  EXPECT_EQ(*esito, EsitoChiaveVecchia::Cancellata);
  // The exact sequence matters: a step added, dropped or moved here must also be changed in the
  // list of the kill test, or that test waits for a step that never comes.
  EXPECT_EQ(passi, (std::vector<int>{7, 8, 10, 13, 14, 15, 16, 18, 20, 21}));
  EXPECT_EQ(chiusure, 1);
  EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
  EXPECT_EQ(*nucleo->custodia.lock(), Custodia::Tpm);

  auto registro = pc.registro();
  // The key named by the envelope and the two strays are each logged as removed, so the log alone
  // tells which keys went.
  for (const auto& nome : {vecchia, kStantia1, kStantia2}) {
    EXPECT_TRUE(contiene(registro, "la chiave " + nome + " e' stata tolta dal TPM")) << nome;
  }
  EXPECT_TRUE(contiene(registro, "chiave del magazzino rifatta; la vecchia e' cancellata dal TPM"));
  auto nuova = std::get<InvolucroTpm>(*parse_involucro(test::read_file(p.chiave_avvolta))).nome;
  auto rimaste = pc.chiavi_nel_tpm();
  // The comparison is by position and the TPM's listing order is not relied on. Once sorted,
  // "Altra-chiave" comes before the new name, since 'A' sorts before the 'M' of the store key
  // prefix.
  std::sort(rimaste.begin(), rimaste.end());
  EXPECT_EQ(rimaste, (std::vector<std::string>{"Altra-chiave", nuova}));

  // An opened store without the marker: the envelope on disk already belongs to the new store,
  // even while the nucleo is still running.
  EXPECT_EQ(segno_nel_magazzino(pc), "");
  for (const auto& f : {p.cartella / "morvane.qvdb-vecchio", p.cartella / "morvane.qvdb.lock", p.scomparsa,
                        p.passphrase_tentativi, p.senza_tpm_vista, p.guasti / "rapporto.json", p.media / "foto.jpg",
                        p.webview / "dati", p.aperti / "copia.pdf", p.registro_vecchio, p.chiave_da_rifare}) {
    EXPECT_FALSE(fs::exists(f)) << f;
  }
  EXPECT_TRUE(fs::exists(p.cartella / "altro.txt"));
  // The reports folder is emptied, not removed: rapporto.json is gone but its parent is still a
  // directory.
  EXPECT_TRUE(fs::is_directory(p.guasti));
}

// In all three cases the renewal itself succeeds; the outcome tells just what became of the old
// key.
TEST(ChiaveNuova, OutcomeFollowsWhatHeldTheOldKey) {
  {
    test::Ambiente pc;
    // With the TPM absent from the first start, the key is wrapped by DPAPI, which holds no single
    // key that could be deleted, hence NonCancellabile.
    pc.tpm->guasti().assente = true;
    auto nucleo = pc.avvia();
    EXPECT_EQ(remake_store_key(*nucleo, false), EsitoChiaveVecchia::NonCancellabile);
    EXPECT_TRUE(contiene(pc.registro(), "chiave del magazzino rifatta; la vecchia e' non cancellabile (DPAPI)"));
    EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
  }
  {
    test::Ambiente pc;
    auto nucleo = pc.avvia();
    auto nome = pc.chiavi_nel_tpm().at(0);
    // Set after the start, so the key exists and just its deletion fails. The renewal still goes
    // through and reports NonRiuscita, with the key's name in the log.
    pc.tpm->guasti().cancellazione_fallisce = true;
    EXPECT_EQ(remake_store_key(*nucleo, false), EsitoChiaveVecchia::NonRiuscita);
    EXPECT_TRUE(contiene(pc.registro(), "la chiave " + nome + " resta nel TPM: NCryptDeleteKey(" + nome + "): 0x80090010"));
    EXPECT_TRUE(contiene(pc.registro(), "la vecchia e' non cancellata (il TPM non l'ha tolta)"));
  }
  {
    test::Ambiente pc;
    auto nucleo = pc.avvia();
    // The envelope is damaged under an archive already open. These 14 bytes are the magic without
    // its closing zero byte, which the parser calls truncated, so the old key's name cannot be
    // read from it.
    test::write_file(pc.percorsi.chiave_avvolta, as_bytes("morvane-chiave"));
    EXPECT_EQ(remake_store_key(*nucleo, false), EsitoChiaveVecchia::NonRiuscita);
    EXPECT_TRUE(contiene(pc.registro(), "chiave vecchia: l'involucro non si legge (involucro della chiave troncato (14 byte))"));
  }
}

// With true as its second argument, remake_store_key serves the archive that is closed because it
// waits for a passphrase. An open archive, or one closed by a fault, is refused.
TEST(ChiaveNuova, RemovalWithTheArchiveClosed) {
  test::Ambiente pc;
  auto nucleo = pc.avvia();
  const std::string kAperto = "l'archivio di questo PC e' aperto: si toglie con «Togli Morvane da questo PC»";
  EXPECT_EQ(remake_store_key(*nucleo, true).error().error, kAperto);
  EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
  ASSERT_EQ(imposta_passphrase(*nucleo, std::nullopt, "passphrase di prova")->esito, "fatto");
  // The head of a passphrase envelope names the TPM key underneath in the clear, so the name can
  // be read without the passphrase.
  auto nome = std::get<InvolucroPassphrase>(*parse_involucro(test::read_file(pc.percorsi.chiave_avvolta))).nome;
  nucleo.reset();

  nucleo = pc.avvia();
  ASSERT_EQ(testo_del_guaio(*nucleo), "l'archivio di questo PC aspetta la passphrase");
  EXPECT_EQ(remake_store_key(*nucleo, true), EsitoChiaveVecchia::Cancellata);
  EXPECT_TRUE(contiene(pc.registro(), "chiave vecchia: la passphrase se ne va con la chiave vecchia"));
  EXPECT_TRUE(contiene(pc.registro(), "la chiave " + nome + " e' stata tolta dal TPM"));
  // The new envelope is a plain TPM one: the passphrase is not carried over, and the archive opens
  // at once without asking for it.
  EXPECT_TRUE(std::holds_alternative<InvolucroTpm>(*parse_involucro(test::read_file(pc.percorsi.chiave_avvolta))));
  EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");

  // Not open for another reason, with a sound envelope: nothing to remove this way.
  nucleo.reset();
  // The envelope is sound and has no passphrase, but without the TPM it cannot be unwrapped.
  // Removal here would destroy an archive that may open at the next start, so the call is refused
  // and the database stays.
  pc.tpm->guasti().assente = true;
  nucleo = pc.avvia();
  ASSERT_NE(testo_del_guaio(*nucleo), "aperto");
  EXPECT_EQ(remake_store_key(*nucleo, true).error().error,
            "l'archivio di questo PC non si e' aperto per un guasto, non per la password: riprova a riaprire Morvane");
  EXPECT_TRUE(fs::exists(pc.percorsi.database));
}

TEST(ChiaveNuova, WaitsThirtySecondsForOtherHoldersOfTheClient) {
  test::Ambiente pc;
  auto nucleo = pc.avvia();
  // A second owner of the client: while this pointer lives, the renewal cannot have the store to
  // itself.
  auto tenuto = *nucleo->nucleo_client();
  auto inizio = pc.orologio->adesso();
  EXPECT_EQ(remake_store_key(*nucleo, false).error().error, "l'archivio di questo PC e' ancora in uso: riprova fra poco");
  EXPECT_GE(pc.orologio->adesso() - inizio, 30s);
  // After the refusal the nucleo still serves the very same client, not a reopened one.
  EXPECT_EQ(*nucleo->nucleo_client(), tenuto);
  EXPECT_TRUE(contiene(pc.registro(), "chiave nuova: il magazzino di prima e' ancora in uso, non si tocca niente"));
  // No marker is left, so a refused renewal is not taken up again by the next start.
  EXPECT_FALSE(fs::exists(pc.percorsi.chiave_da_rifare));

  // Let go after 29 s: the renewal goes on.
  inizio = pc.orologio->adesso();
  Piattaforma p = pc.piattaforma();
  auto orologio = pc.orologio;
  // The sleep function is needed before the nucleo exists, but the client it must release comes
  // from that nucleo. A shared slot solves this: copies of the lambda all point to it, and it is
  // filled after the start.
  auto lascia = std::make_shared<std::shared_ptr<Client>>(std::move(tenuto));
  // Sleeping moves the test clock by hand, so the thirty seconds take no real time. The start
  // instant is captured by value here; nothing before the renewal may advance the clock, or the
  // release would come less than 29 s into the wait.
  p.dormi = [orologio, lascia, inizio](esecuzione::Durata d) {
    orologio->avanza(d);
    if (orologio->adesso() - inizio >= 29s) lascia->reset();
  };
  nucleo.reset();
  lascia->reset();
  // Started directly rather than through pc.avvia(), so that the platform with the replaced sleep
  // is the one used.
  nucleo = open_archive_at_start(pc.percorsi, pc.configurazione, p);
  *lascia = *nucleo->nucleo_client();
  inizio = pc.orologio->adesso();
  EXPECT_EQ(remake_store_key(*nucleo, false), EsitoChiaveVecchia::Cancellata);
  EXPECT_GE(pc.orologio->adesso() - inizio, 29s);
  // The total lies between 29 and 30 s: the wait ends soon after the client is let go, instead of
  // running to its limit.
  EXPECT_LT(pc.orologio->adesso() - inizio, 30s);
}

TEST(ChiaveNuova, StopsAndJoinsThePumpThenStartsItAgain) {
  test::Ambiente pc;
  auto nucleo = pc.avvia();
  std::shared_ptr<std::atomic<bool>> primo;
  {
    // The mutex guards the pump's fields. The block ends before the renewal starts, so the test
    // does not hold the lock while the pump is stopped and started.
    std::lock_guard lock(nucleo->pompa_mutex);
    nucleo->pompa.raw_hook = std::make_shared<const GancioGrezzo>([](std::span<const client::ClientEvent>, DiscrezioneDelLotto&) {});
    ASSERT_TRUE(start_pompa(*nucleo));
    // Keeping a share of the flag lets the test read it after the pump has been replaced.
    primo = nucleo->pompa.stop_flag;
  }
  EXPECT_EQ(remake_store_key(*nucleo, false), EsitoChiaveVecchia::Cancellata);
  std::lock_guard lock(nucleo->pompa_mutex);
  EXPECT_TRUE(primo->load());
  // A different flag object proves a new run of the pump; the old flag raised shows that the first
  // run was told to stop.
  EXPECT_NE(nucleo->pompa.stop_flag, primo);
  EXPECT_TRUE(nucleo->pompa.thread.joinable());
  stop_pompa(nucleo->pompa);
}

TEST(ChiaveNuova, DetachRecordedWhileClosedRenewsAtStart) {
  test::Ambiente pc;
  primo_avvio_con_segno(pc);
  *pc.staccato = 1'700'000'000'000;
  // The detach instant is there before the start, so the start itself renews the key: no call to
  // remake_store_key is made here.
  auto nucleo = pc.avvia();
  *pc.staccato = std::nullopt;
  EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
  // The instant remains on disk after the renewal; the clean-up does not take it away.
  EXPECT_EQ(read_staccato_time(pc.percorsi), 1'700'000'000'000u);
  EXPECT_EQ(segno_nel_magazzino(pc), "");
  EXPECT_FALSE(fs::exists(pc.percorsi.chiave_da_rifare));
}

// The program killed at each step of a renewal: what is left opens the old store or none is
// left, and the next start finishes the renewal on a new, empty store.
TEST(ChiaveNuova, KilledAtEachStepLeavesTheOldArchiveOrTheNew) {
  // Ten steps, each with and without the TPM, make 20 child processes, each on a fresh folder.
  for (int fermo : {7, 8, 10, 13, 14, 15, 16, 18, 20, 21}) {
    for (bool con_tpm : {true, false}) {
      SCOPED_TRACE(fmt::format("passo {}, TPM {}", fermo, con_tpm));
      test::Ambiente pc;
      pc.tpm->guasti().assente = !con_tpm;
      primo_avvio_con_segno(pc);
      // The child changes its own copy of the memory, so the parent sees nothing but what reached
      // the disk, just as a later start of the program would.
      auto figlio = ::fork();
      ASSERT_GE(figlio, 0);
      if (figlio == 0) {
        auto nucleo = pc.avvia();
        nucleo->ganci.avanzamento_chiave_nuova = [fermo](int passo) {
          // SIGKILL cannot be caught: no destructor runs and nothing is tidied up on the way out.
          if (passo == fermo) ::kill(::getpid(), SIGKILL);
        };
        (void)remake_store_key(*nucleo, false);
        ::_exit(0);
      }
      int stato = 0;
      ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
      // A child that never met the step would end through _exit(0) and fail here, so this also
      // proves that the step was reached.
      ASSERT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL);

      // Before anything was touched the old store opens as it was; from then on the old key
      // is on its way out and the next start finishes the renewal.
      auto nucleo = pc.avvia();
      EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
      EXPECT_EQ(segno_nel_magazzino(pc), fermo == 7 ? "vecchio" : "");
      EXPECT_FALSE(fs::exists(pc.percorsi.chiave_da_rifare));
      // Only a store left without its envelope makes the start fail and the renewal resume;
      // once the store is gone too, the start makes a fresh one and the renewal reads it.
      EXPECT_EQ(contiene(pc.registro(), "chiave vecchia: si riprende una chiave nuova rimasta a meta'"), fermo == 15);
      if (con_tpm) {
        // One key means that neither the old one nor one made by the interrupted renewal was left
        // behind.
        EXPECT_EQ(pc.chiavi_nel_tpm().size(), 1u);
      }
    }
  }
}

}  // namespace
}  // namespace qv::desktop

namespace qv::desktop {
namespace {

// A file that not even its owner can delete while it is marked immutable.
class Inamovibile {
 public:
  explicit Inamovibile(fs::path file) : file_(std::move(file)) {
    fs::create_directories(file_.parent_path());
    test::write_file(file_, as_bytes("x"));
    // Setting the flag needs privileges and a file system that supports it. A failure is kept in
    // riuscito_, and the tests then skip instead of failing.
    riuscito_ = std::system(fmt::format("chattr +i '{}' 2>/dev/null", file_.string()).c_str()) == 0;
  }
  // The flag must go before the test folder is deleted. That holds because the tests declare this
  // object after the Ambiente, so it is destroyed first.
  ~Inamovibile() { libera(); }
  Inamovibile(const Inamovibile&) = delete;
  Inamovibile& operator=(const Inamovibile&) = delete;
  bool riuscito() const { return riuscito_; }
  void libera() {
    if (riuscito_) (void)std::system(fmt::format("chattr -i '{}'", file_.string()).c_str());
    // Clearing this makes a second call do nothing, so the destructor may follow an explicit
    // libera().
    riuscito_ = false;
  }

 private:
  fs::path file_;
  bool riuscito_ = false;
};

TEST(ChiaveNuova, WebviewFolderHeldOpenLeavesItsMarkerForTheNextStart) {
  test::Ambiente pc;
  auto nucleo = pc.avvia();
  Inamovibile tenuto(pc.percorsi.webview / "in-uso");
  if (!tenuto.riuscito()) GTEST_SKIP() << "chattr is not available here";
  // A WebView2 folder that cannot be emptied does not fail the renewal: the work is put off
  // through a marker file, and the outcome still concerns the key.
  EXPECT_EQ(remake_store_key(*nucleo, false), EsitoChiaveVecchia::Cancellata);
  EXPECT_TRUE(contiene(pc.registro(), "la cartella di WebView2 si svuota al prossimo avvio: "));
  EXPECT_EQ(test::read_text(pc.percorsi.webview_da_svuotare), "K3\n");
  EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
}

TEST(ChiaveNuova, CleanUpFailureLeavesTheMarkerForTheNextStart) {
  test::Ambiente pc;
  auto nucleo = pc.avvia();
  // The name starts like the database's, so it is among the files the renewal must delete. Unlike
  // the WebView2 folder, a failure here stops the renewal.
  Inamovibile tenuto(pc.percorsi.cartella / "morvane.qvdb-bloccato");
  if (!tenuto.riuscito()) GTEST_SKIP() << "chattr is not available here";
  auto esito = remake_store_key(*nucleo, false);
  ASSERT_FALSE(esito);
  EXPECT_TRUE(esito.error().error.starts_with("la chiave del magazzino non si rifa': " +
                                              (pc.percorsi.cartella / "morvane.qvdb-bloccato").string() + ": "))
      << esito.error().error;
  EXPECT_EQ(testo_del_guaio(*nucleo), esito.error().error);
  // The marker already holds what became of the old key, so the next start can finish without
  // having to learn it again.
  EXPECT_EQ(test::read_text(pc.percorsi.chiave_da_rifare), "cancellata");
  nucleo.reset();

  tenuto.libera();
  nucleo = pc.avvia();
  EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
  EXPECT_FALSE(fs::exists(pc.percorsi.chiave_da_rifare));
}

}  // namespace
}  // namespace qv::desktop
