/*
 * Tests the fault report service through its folder: the switch and the choice are small files,
 * the queue and the written reports are sub-folders, and most checks read them back after a call.
 * The service's state belongs to the process, so each fixture test starts it again on a folder of
 * its own before calling the entries that take no folder. Most tests keep the clock still and run
 * passes by hand; the last one lets the service's own thread send to a local server on a virtual
 * clock.
 */
#include "qv/client/guasti/servizio.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <map>

#include "guasti/blocco_del_servizio.hpp"
#include "guasti/panico_di_prova.hpp"
#include "guasti/rapporti_di_prova.hpp"
#include "qv/client/guasti/coda.hpp"
#include "qv/crypto/bech32.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/servizio/stato.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/test/test_ca.hpp"

namespace qv::client::guasti {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kContestoPc = R"({"piattaforma":"windows"})";

using prova::read;
using prova::write;

// A fresh recipient for each call, so a start never takes it for the placeholder. The secret half
// is dropped at once, which is enough for tests that decrypt nothing.
std::string some_recipient() { return bech32_encode("age", crypto::x25519_public(SecretKey32(system_random().array<32>()))); }

// A start whose clock never moves: the thread "guasti" it may start sleeps for the life of the
// process, and no pass runs unless the test runs one.
ImpiantoDeiGuasti still_plant(std::string destinatario) {
  return {std::move(destinatario), {nullptr, std::make_shared<esecuzione::OrologioVirtuale>()}};
}

// This holds only until something in the process calls start_fault_reports, so it must run before
// the fixture's tests or in a process of its own.
TEST(GuastiNonAvviati, EveryEntryFailsAndAPanicQueuesNothing) {
  const auto non_avviati = std::unexpected(std::string("rapporti dei guasti non avviati"));
  EXPECT_EQ(fault_reports_status().error(), non_avviati.error());
  EXPECT_EQ(set_fault_reports_switch(true).error(), non_avviati.error());
  EXPECT_EQ(mark_fault_notice_seen().error(), non_avviati.error());
  EXPECT_EQ(sending_pass_status().error(), non_avviati.error());
  EXPECT_EQ(run_sending_pass().error(), non_avviati.error());
  // Nothing to compare here: the hook has only to return when there is no folder to write to.
  fault_panic_hook(Panico{"nessuno stato", std::source_location::current()});
}

struct ServizioDeiGuasti : ::testing::Test {
  test::TemporaryFolder tmp;
  fs::path cartella = tmp.path / "guasti";

  AvvioDeiGuasti start(std::string destinatario = some_recipient()) {
    auto avvio = start_fault_reports(cartella, kContestoPc, "https://127.0.0.1:1", still_plant(std::move(destinatario)));
    EXPECT_TRUE(avvio) << avvio.error();
    // On a failed start the expectation above records the error and an empty answer is returned,
    // so the caller's own checks go on without reading a missing value.
    return avvio.value_or(AvvioDeiGuasti{});
  }
  std::size_t queued() const { return prova::json_files_in(cartella / kCoda); }
};

TEST_F(ServizioDeiGuasti, TheStartAnswersFromTheFolderAndTheRecipient) {
  struct Caso {
    const char* nome;
    bool spento;
    std::optional<std::string_view> scelta;
    bool segnaposto;
    const char* stato;
  };
  // The order of precedence shows in the pairs: the switch file wins over the placeholder and over
  // consent, and the placeholder wins over consent. In "rifiutata" the state is "spento" although
  // acceso is true, because acceso follows the switch file alone while the state also weighs the
  // choice.
  const Caso casi[] = {
      {"nuova", false, std::nullopt, false, "in_attesa_avviso"},
      {"spenta", true, kConsentito, false, "spento"},
      {"spenta, segnaposto", true, std::nullopt, true, "spento"},
      {"segnaposto", false, kConsentito, true, "chiave_segnaposto"},
      {"consentita", false, kConsentito, false, "programmato"},
      {"rifiutata", false, kRifiutato, false, "spento"},
  };
  for (const auto& c : casi) {
    fs::remove_all(cartella);
    fs::create_directories(cartella);
    if (c.spento) write(cartella / kSpento, "");
    if (c.scelta) write(cartella / kScelta, *c.scelta);
    const auto avvio = start(c.segnaposto ? std::string(kDestinatarioSegnaposto) : some_recipient());
    EXPECT_EQ(avvio.stato, c.stato) << c.nome;
    EXPECT_EQ(avvio.acceso, !c.spento) << c.nome;
    EXPECT_EQ(avvio.avviso, !c.scelta) << c.nome;
    EXPECT_TRUE(fs::is_directory(cartella / kCoda) && fs::is_directory(cartella / kSegnalazioni)) << c.nome;
  }
  EXPECT_EQ(start_fault_reports(cartella, "{", "x", still_plant(some_recipient())).error(), "contesto illeggibile");
  // A regular file stands where a parent folder is needed, so creating the folder fails whatever
  // the user's permissions are.
  write(tmp.path / "file", "");
  EXPECT_EQ(start_fault_reports(tmp.path / "file" / "g", kContestoPc, "x", still_plant(some_recipient())).error(),
            "cartella dei guasti non creata");
}

TEST_F(ServizioDeiGuasti, TheSwitchAndTheNoticeMoveTheFilesAsTheTableSays) {
  start();
  EXPECT_EQ(fault_reports_status()->acceso, true);
  EXPECT_EQ(fault_reports_status()->avviso, true);
  // Before the notice is answered the switch moves alone.
  ASSERT_TRUE(set_fault_reports_switch(false));
  EXPECT_TRUE(fs::exists(cartella / kSpento));
  EXPECT_FALSE(fs::exists(cartella / kScelta));
  EXPECT_EQ(fault_reports_status()->avviso, true);
  ASSERT_TRUE(set_fault_reports_switch(true));
  // Switching on what is already on succeeds and changes nothing.
  ASSERT_TRUE(set_fault_reports_switch(true));
  ASSERT_TRUE(mark_fault_notice_seen());
  EXPECT_EQ(read(cartella / kScelta), kConsentito);
  // A second start reads the consent back from disk, as the next launch of the program would.
  EXPECT_EQ(start().stato, "programmato");
  ASSERT_EQ(enqueue_report(cartella, prova::report_at(1)), true);
  // One file in each sub-folder, so that switching off is seen to empty both and not the queue
  // alone.
  write(cartella / kSegnalazioni / "a.age", std::string(8192, 'x'));
  ASSERT_TRUE(set_fault_reports_switch(false));
  EXPECT_EQ(read(cartella / kScelta), kRifiutato);
  EXPECT_EQ(queued(), 0u);
  EXPECT_TRUE(fs::is_empty(cartella / kSegnalazioni));
  EXPECT_EQ(fault_reports_status()->acceso, false);
  EXPECT_EQ(fault_reports_status()->avviso, false);
  // Once the notice has been answered the switch rewrites the choice too: on gives consent again
  // without a new notice.
  ASSERT_TRUE(set_fault_reports_switch(true));
  EXPECT_EQ(read(cartella / kScelta), kConsentito);
  // Answered with the switch off: refused.
  ASSERT_TRUE(set_fault_reports_switch(false));
  ASSERT_TRUE(mark_fault_notice_seen());
  EXPECT_EQ(read(cartella / kScelta), kRifiutato);
  // One extra byte makes the choice unreadable as an answer, so the notice is due again rather
  // than consent being assumed.
  write(cartella / kScelta, "consentito\n");
  EXPECT_EQ(fault_reports_status()->avviso, true);
}

// Every file of a folder and its sub-folders, by its path inside, links as their targets' names.
std::map<std::string, std::string> contents_of(const fs::path& cartella) {
  std::map<std::string, std::string> tutto;
  for (const auto& e : fs::recursive_directory_iterator(cartella)) {
    const auto nome = fs::relative(e.path(), cartella).string();
    // The link test comes first because is_directory follows links: a link to a folder would
    // otherwise be recorded as "/", and a changed target would go unseen.
    tutto[nome] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : e.is_directory() ? "/" : read(e.path());
  }
  return tutto;
}

// A sync or restore tool that keeps links can leave one where a report folder belongs: the
// starts, the switch, a panic and a pass leave what it points at as it was.
TEST_F(ServizioDeiGuasti, AReportFolderThatIsALinkLeavesItsTargetUntouched) {
  // An empty name stands for the reports folder itself, the others for a sub-folder of it.
  const struct {
    const char* link;
    bool consenso;
  } casi[] = {{"", false}, {"", true}, {"coda", false}, {"coda", true}, {"segnalazioni", false}, {"segnalazioni", true}};
  for (const auto& c : casi) {
    SCOPED_TRACE(std::string(c.link) + (c.consenso ? ", con consenso" : ", senza consenso"));
    const fs::path fuori = tmp.path / "fuori";
    fs::remove_all(fuori);
    fs::remove_all(cartella);
    fs::create_directories(fuori / "sotto");
    // The target holds a valid report under its own fingerprint, the very name the queue would
    // use, so clearing, rewriting or sending through the link would change or remove it.
    write(fuori / (prova::report_at(1).firma + ".json"), protocol::serialize_rapporto(prova::report_at(1)));
    write(fuori / "foto.jpg", std::string(4096, 'f'));
    write(fuori / "sotto" / "b.json", "{}");
    if (c.consenso) write(fuori / kScelta, kConsentito);
    // Joining an empty name would give "guasti/", which does not compare equal to cartella in the
    // test of the consent below.
    const fs::path collegata = std::string_view(c.link).empty() ? cartella : cartella / c.link;
    fs::create_directories(collegata.parent_path());
    if (c.consenso && collegata != cartella) write(cartella / kScelta, kConsentito);
    fs::create_directory_symlink(fuori, collegata);
    const auto prima = contents_of(fuori);

    start();
    // symlink_status does not follow links, so this passes only if the start has put a real folder
    // in the link's place.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(collegata)));
    // Planted again, on a folder that is already there.
    fs::remove_all(collegata);
    fs::create_directory_symlink(fuori, collegata);
    start();
    fault_panic_hook(Panico{"piantato", std::source_location::current()});
    (void)run_sending_pass();
    ASSERT_TRUE(set_fault_reports_switch(false));
    ASSERT_TRUE(set_fault_reports_switch(true));
    EXPECT_EQ(contents_of(fuori), prima);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(collegata)));
  }
}

// The atomic write's sibling has a name nobody can guess: a link under the name it once had
// (the file's own with the process id) is never written through.
TEST_F(ServizioDeiGuasti, ALinkUnderAWritesSiblingNameIsNotWrittenThrough) {
  start();
  const fs::path fuori = tmp.path / "fuori.txt";
  write(fuori, "di qualcun altro");
  const auto pid = std::to_string(::getpid());
  const auto firma = prova::report_at(1).firma;
  fs::create_symlink(fuori, cartella / kCoda / (firma + ".tmp" + pid));
  fs::create_symlink(fuori, cartella / (std::string(kScelta) + ".tmp" + pid));
  fs::create_symlink(fuori, cartella / (std::string(kSpento) + ".tmp" + pid));
  // The three calls write the three files that have a link planted beside them: the choice, the
  // queued report and the switch.
  ASSERT_TRUE(mark_fault_notice_seen());
  ASSERT_EQ(enqueue_report(cartella, prova::report_at(1)), true);
  ASSERT_TRUE(set_fault_reports_switch(false));
  EXPECT_EQ(read(fuori), "di qualcun altro");
  EXPECT_EQ(read(cartella / kScelta), kRifiutato);
  EXPECT_TRUE(fs::exists(cartella / kSpento));
}

TEST_F(ServizioDeiGuasti, APanicQueuesOnlyWithConsentAndNeverUnderTheLock) {
  start();
  const Panico panico{"piantato", std::source_location::current()};
  fault_panic_hook(panico);
  EXPECT_EQ(queued(), 0u);  // the notice is not answered
  ASSERT_TRUE(mark_fault_notice_seen());
  // Same thread: the hook must give up at once, since waiting for a lock its own caller holds
  // would never end.
  run_holding_service_lock([&] { fault_panic_hook(panico); });
  EXPECT_EQ(queued(), 0u);
  std::promise<void> tenuto;
  std::promise<void> lascia;
  // Another thread holds the lock until told to let go. Waiting on tenuto makes sure it is really
  // held before the panic; lascia must be set before the join, or both threads would wait for
  // ever.
  std::thread altro([&] { run_holding_service_lock([&] { tenuto.set_value(); lascia.get_future().wait(); }); });
  tenuto.get_future().wait();
  fault_panic_hook(panico);
  lascia.set_value();
  altro.join();
  EXPECT_EQ(queued(), 0u);
  // With the lock free the same panic is queued twice, and the two merge into one report with
  // volte 2.
  fault_panic_hook(panico);
  fault_panic_hook(panico);
  const auto rapporti = list_queued_reports(cartella);
  ASSERT_EQ(rapporti.size(), 1u);
  EXPECT_EQ(rapporti[0].tipo, protocol::TipoGuasto::Panico);
  EXPECT_EQ(rapporti[0].volte, 2u);
  EXPECT_EQ(rapporti[0].frame.at(0).file, "libs/qv-client/tests/guasti/servizio_test.cpp");
}

TEST_F(ServizioDeiGuasti, AReportTheQueueDoesNotTakeIsLogged) {
  start();
  ASSERT_TRUE(mark_fault_notice_seen());
  fs::remove_all(cartella / kCoda);
  // A regular file under the queue's name makes the write fail while consent still stands, so the
  // hook gets as far as queueing.
  write(cartella / kCoda, "");
  std::vector<std::string> righe;
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) {
    if (r.messaggio == "rapporto del guasto non accodato") righe.push_back(esecuzione::testo_della_riga(r));
  });
  fault_panic_hook(Panico{"piantato", std::source_location::current()});
  // The sink holds a reference to righe, so it is taken off before an ASSERT can leave the test
  // early.
  esecuzione::imposta_scarico({});
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_TRUE(righe[0].starts_with("AVVISO qv_client::guasti rapporto del guasto non accodato motivo=")) << righe[0];
}

TEST_F(ServizioDeiGuasti, APassAnswersWhatItFinds) {
  start(std::string(kDestinatarioSegnaposto));
  ASSERT_TRUE(mark_fault_notice_seen());
  ASSERT_EQ(enqueue_report(cartella, prova::report_at(1)), true);
  auto segnaposto = run_sending_pass();
  ASSERT_TRUE(segnaposto);
  EXPECT_EQ(segnaposto->esito, "chiave_segnaposto");
  EXPECT_EQ(segnaposto->in_attesa, 1u);
  // The next pass falls between 18 hours and 1 minute (64,860 s) and 24 hours (86,400 s) later.
  EXPECT_GE(segnaposto->prossimo_s, 64'860u);
  EXPECT_LE(segnaposto->prossimo_s, 86'400u);
  clear_queue(cartella);
  start();
  auto niente = run_sending_pass();
  ASSERT_TRUE(niente);
  EXPECT_EQ(niente->esito, "niente");
  EXPECT_EQ(niente->in_attesa, 0u);
  const auto giro = sending_pass_status();
  ASSERT_TRUE(giro);
  EXPECT_EQ(giro->in_coda, 0u);
  EXPECT_GE(giro->ritardo_s, 64'860u);
}

TEST(RitardiDeiGuasti, TheDelaysSpanTheirRanges) {
  // The delay is 60 plus the random number modulo 21,541: 21,540 gives the longest, 21,600 s or 6
  // hours, and 21,541 wraps round to 60.
  EXPECT_EQ(sending_thread_delay_s(0), 60u);
  EXPECT_EQ(sending_thread_delay_s(21'540), 21'600u);
  EXPECT_EQ(sending_thread_delay_s(21'541), 60u);
  EXPECT_EQ(next_pass_delay_s(0), 64'860u);
  // The remainder must be taken before the base is added: with the largest 64-bit number the sum
  // would overflow first.
  EXPECT_EQ(next_pass_delay_s(~std::uint64_t{0}), 64'860u + ~std::uint64_t{0} % 21'541);
  EXPECT_EQ(next_pass_delay_s(21'540), 86'400u);
}

// The thread "guasti" runs once in the life of the process: its own suite, its own process.
// The virtual clock starts at the real time, which the service's certificate is checked against.
TEST(FiloDeiGuasti, TheThreadSendsAfterItsDelayAndAPassMeanwhileIsInCourse) {
  servizio::Servizio servizio;
  test::TemporaryFolder tmp;
  const auto cartella = tmp.path / "guasti";
  fs::create_directories(cartella);
  write(cartella / kScelta, kConsentito);
  const auto inizio = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  auto orologio = std::make_shared<esecuzione::OrologioVirtuale>(inizio);
  ImpiantoDeiGuasti impianto{servizio.destinatario_guasti(),
                             {[o = orologio, ca = servizio.ca_pem()]() {
                                return trasporto::new_https_client(trasporto::Fiducia{{}, {}, qv::test::der_of_pem(ca)}, o);
                              },
                              orologio}};
  // A promise takes one value and a second set_value throws, so the sink is removed before the
  // later passes run below.
  std::promise<std::string> riga_del_giro;
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) {
    if (r.messaggio == "rapporti dei guasti") riga_del_giro.set_value(esecuzione::testo_della_riga(r));
  });
  ASSERT_EQ(start_fault_reports(cartella, kContestoPc, servizio.indirizzo(), impianto)->stato, "programmato");
  ASSERT_EQ(enqueue_report(cartella, prova::report_at(1)), true);
  // The server holds the post back, which keeps the thread inside its pass while the test asks for
  // another.
  servizio.stato().controlli().trattieni("/v2/guasti");
  // The clock moves to the thread's delay once it waits for it; the thread then takes the pass
  // lock and posts.
  while (!orologio->avanza_alla_prossima()) std::this_thread::sleep_for(1ms);
  // At most 21,600 s have gone by, the top of the thread's delay range, here in milliseconds.
  EXPECT_LE(orologio->unix_ms(), inizio + 21'600'000);
  while (servizio.stato().controlli().trattenute() == 0) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(run_sending_pass()->esito, "in_corso");
  servizio.stato().controlli().trattieni("");
  orologio->avanza(30s);
  // The held post ends the pass early with nothing sent and nothing discarded, so the report must
  // still be in the queue for the next one.
  EXPECT_EQ(riga_del_giro.get_future().get(), "INFO qv_client::guasti rapporti dei guasti inviati=0 scartati=0 fermato=true");
  esecuzione::imposta_scarico({});
  EXPECT_EQ(list_queued_reports(cartella).size(), 1u);
  // Later passes come from the cycle. The thread's pass says its line before it lets the pass
  // lock go: until it has, a pass is still in course.
  auto giro = run_sending_pass();
  // The limit runs on the real clock: the virtual one moves only when the test moves it, and would
  // never end this loop.
  const auto fine_attesa = std::chrono::steady_clock::now() + 10s;
  while (giro && giro->esito == "in_corso" && std::chrono::steady_clock::now() < fine_attesa) {
    std::this_thread::sleep_for(1ms);
    giro = run_sending_pass();
  }
  ASSERT_TRUE(giro);
  EXPECT_EQ(giro->esito, "fatto");
  // The report that the thread could not send goes out now, once, and leaves the queue empty.
  EXPECT_EQ(giro->inviati, 1u);
  EXPECT_EQ(giro->in_attesa, 0u);
}

}  // namespace
}  // namespace qv::client::guasti
