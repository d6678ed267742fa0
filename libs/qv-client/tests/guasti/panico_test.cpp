// A broken invariant and an exception nobody catches, each in a child process that ends through
// the handler it found installed: the report it queued is read back here.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "guasti/blocco_del_servizio.hpp"
#include "guasti/panico_di_prova.hpp"
#include "qv/client/guasti/coda.hpp"
#include "qv/client/guasti/servizio.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::client::guasti {
namespace {

namespace fs = std::filesystem;

// Parent and child share only this folder on disk: whatever the child held in memory is gone when
// it aborts, so the tests read the queue's files afterwards.
struct PanicoDeiGuasti : ::testing::Test {
  test::TemporaryFolder tmp;
  fs::path cartella = tmp.path / "guasti";

  void SetUp() override {
    // Forked where it stands, so that the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    fs::create_directories(cartella);
  }
  // The bare word with no newline, since the choice is matched exactly and "consentito\n" counts
  // as no answer.
  void consent() { std::ofstream(cartella / kScelta) << kConsentito; }
  // In the child: the service as the program starts it, its clock standing still.
  void start_in_child() {
    // No client factory and a still clock: the sending thread never wakes, so a queued report
    // stays where the parent can find it.
    ImpiantoDeiGuasti impianto{std::string(kDestinatarioSegnaposto), {nullptr, std::make_shared<esecuzione::OrologioVirtuale>()}};
    // A failed start exits with 3 rather than SIGABRT, so it cannot pass for the expected panic.
    if (!start_fault_reports(cartella, R"({"app":"0.1.0","piattaforma":"windows"})", "https://127.0.0.1:1", impianto)) {
      std::_Exit(3);
    }
  }
  std::vector<protocol::Rapporto> queued() const { return list_queued_reports(cartella); }
};

TEST_F(PanicoDeiGuasti, ABrokenInvariantQueuesOneReportAndEndsThroughThePreviousHook) {
  consent();
  // Two children die at the same place: the second finds the first one's report on disk and raises
  // its count, giving one file with volte 2.
  for (int volta = 0; volta < 2; ++volta) {
    EXPECT_EXIT(
        {
          start_in_child();
          prova::break_an_invariant();
        },
        ::testing::KilledBySignal(SIGABRT), "invariante violata: piantato");
  }
  const auto rapporti = queued();
  ASSERT_EQ(rapporti.size(), 1u);
  const auto& r = rapporti[0];
  EXPECT_EQ(r.tipo, protocol::TipoGuasto::Panico);
  EXPECT_EQ(r.volte, 2u);
  EXPECT_EQ(r.app, "0.1.0");
  ASSERT_FALSE(r.frame.empty());
  EXPECT_EQ(r.frame[0].file, "libs/qv-client/tests/guasti/panico_di_prova.cpp");
  EXPECT_EQ(r.frame[0].riga, prova::kRigaDelPanico);
  bool dall_invariante = false;
  bool dall_aiuto = false;
  // Frame 0 is the source position handed to the hook; the stack proper starts at 1. The call to
  // value() throws on a frame without a file, so such a frame fails the test too.
  for (std::size_t i = 1; i < r.frame.size(); ++i) {
    const auto& file = r.frame[i].file.value();
    EXPECT_FALSE(file.starts_with("/")) << file;
    // The reporter's own frames must be cut from the stack, or they would stand above the fault in
    // every report.
    EXPECT_EQ(file.find("/src/guasti/"), std::string::npos) << file;
    dall_invariante |= file == "libs/qv-crypto/src/invariant.cpp";
    dall_aiuto |= file == "libs/qv-client/tests/guasti/panico_di_prova.cpp";
  }
  EXPECT_TRUE(dall_invariante);
  EXPECT_TRUE(dall_aiuto);
  const auto json = protocol::serialize_rapporto(r);
  const auto cartella_di_prova = tmp.path.string();
  for (std::string_view segreto : {std::string_view("mario"), std::string_view("0123456789abcdef"),
                                   std::string_view("piantato"), std::string_view(cartella_di_prova)}) {
    EXPECT_EQ(json.find(segreto), std::string::npos) << segreto;
  }
}

TEST_F(PanicoDeiGuasti, AnUncaughtExceptionOnAWorkerQueuesAReportWithNoPlace) {
  consent();
  EXPECT_EXIT(
      {
        start_in_child();
        prova::throw_on_a_worker();
      },
      ::testing::KilledBySignal(SIGABRT), "terminate called after throwing an instance of 'std::runtime_error'");
  const auto rapporti = queued();
  ASSERT_EQ(rapporti.size(), 1u);
  // An exception gives no source position, so the one place is "?" and every other field stays
  // empty.
  EXPECT_EQ(rapporti[0].frame.at(0), (protocol::FrameDelRapporto{{}, {}, {}, {}, {}, "?", {}}));
}

TEST_F(PanicoDeiGuasti, WithoutConsentOrUnderItsOwnLockAPanicQueuesNothing) {
  EXPECT_EXIT(
      {
        start_in_child();
        prova::break_an_invariant();
      },
      ::testing::KilledBySignal(SIGABRT), "invariante violata: piantato");
  // is_empty throws on a missing path, so this also shows that the start makes the queue folder
  // without consent.
  EXPECT_TRUE(fs::is_empty(cartella / kCoda));
  consent();
  // With consent given, the lock is the only thing in the way. The panic comes on the thread that
  // holds it: a hook that waited for it would hang the child instead of letting it abort.
  EXPECT_EXIT(
      {
        start_in_child();
        run_holding_service_lock([] { prova::break_an_invariant(); });
      },
      ::testing::KilledBySignal(SIGABRT), "invariante violata: piantato");
  EXPECT_TRUE(fs::is_empty(cartella / kCoda));
}

}  // namespace
}  // namespace qv::client::guasti
