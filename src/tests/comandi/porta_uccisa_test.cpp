// The program killed while it asks the service to withdraw the group door it has just switched
// off: the door's digest is owed in the stored state, and the next start withdraws it once the
// service answers. The killed program is this test binary again, on the same data folder and
// the same test service.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <sys/wait.h>

#include "comandi/con_servizio.hpp"
#include "qv/client/contatti.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

namespace pc = protocol::primo_contatto;

constexpr const char* kCartellaDellaPorta = "MORVANE_PROVA_PORTA_CARTELLA";
constexpr const char* kServizioDellaPorta = "MORVANE_PROVA_PORTA_SERVIZIO";
constexpr std::string_view kRitiro = "/v1/porte/ritira";

qv::client::Client& client_of(Nucleo& nucleo) { return *(*nucleo.nucleo_client())->client(); }

pc::StatoPrimoContatto door_state(Nucleo& nucleo) {
  return *client::load_primo_contatto_locked(test_engine(client_of(nucleo)));
}

TEST(PortaUccisa, DISABLED_SwitchesTheDoorOffUntilKilled) {
  const char* cartella = std::getenv(kCartellaDellaPorta);
  const char* servizio = std::getenv(kServizioDellaPorta);
  if (!cartella || !servizio) GTEST_SKIP() << "run by TheDoorIsStillOwedAfterAKillAndWithdrawnAtTheNextStart";
  auto nucleo = open_pc(cartella, servizio, read_text(std::filesystem::path(cartella) / "ca.pem"), clock_from_now());
  GuscioDiProva guscio;
  guscio.stati.gestisci(nucleo);
  (void)guscio.chiama("qv_client_imposta_porta_dei_gruppi", R"({"accesa":false})");
  ADD_FAILURE() << "the command ended without being stopped";
}

TEST(PortaUccisa, TheDoorIsStillOwedAfterAKillAndWithdrawnAtTheNextStart) {
  auto orologio = clock_from_now();
  servizio::Servizio servizio(on_clock(orologio));
  servizio::PrimoDispositivo primo(servizio.stato(), "ada");
  Cartella cartella;
  ASSERT_NO_FATAL_FAILURE(link_pc_and_close(cartella.path(), servizio, primo, orologio, [](Nucleo& nucleo) {
    pc::StatoPrimoContatto s;
    s.porta_dei_gruppi = pc::Chiave{{}, "G"};
    auto store = test_engine(client_of(nucleo)).store.lock();
    ASSERT_TRUE(client::save_primo_contatto(*store, s));
  }));

  // The withdrawal never reaches the service's answer: the program dies as it asks.
  std::atomic<pid_t> figlio{0};
  std::atomic<int> chieste{0};
  servizio.stato().controlli().imponi({std::string(kRitiro), 503, "guasto", "giu", 1});
  servizio.stato().controlli().spia([&](const servizio::Richiesta& q, bool gestita) {
    if (gestita || q.percorso != kRitiro) return;
    ++chieste;
    pid_t chi = 0;
    while ((chi = figlio.load()) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(chi, SIGKILL);
  });
  const pid_t avviato_come = run_disabled_case(
      "PortaUccisa.DISABLED_SwitchesTheDoorOffUntilKilled",
      {{kCartellaDellaPorta, cartella.path().string()}, {kServizioDellaPorta, servizio.indirizzo()}});
  ASSERT_GT(avviato_come, 0);
  figlio = avviato_come;
  int stato = 0;
  ASSERT_EQ(waitpid(avviato_come, &stato, 0), avviato_come);
  ASSERT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL) << "stato " << stato;
  ASSERT_EQ(chieste.load(), 1);

  auto nucleo = open_pc(cartella.path(), servizio.indirizzo(), servizio.ca_pem(), orologio);
  const auto dopo = door_state(*nucleo);
  EXPECT_TRUE(dopo.porta_dei_gruppi_spenta);
  EXPECT_EQ(dopo.porta_dei_gruppi, std::nullopt);
  EXPECT_EQ(dopo.porte_da_ritirare, std::vector<std::string>{"G"});

  // The next round that reaches the service withdraws it, and only then is it no longer owed.
  std::string chiesto;
  servizio.stato().controlli().spia([&](const servizio::Richiesta& q, bool gestita) {
    if (gestita && q.percorso == kRitiro) chiesto = q.corpo;
  });
  auto& client = client_of(*nucleo);
  servizio.stato().controlli().imponi({std::string(kRitiro), 503, "guasto", "giu", 1});
  esecuzione::block_on(client.runtime(), client::withdraw_owed_doors(test_engine(client)));
  EXPECT_EQ(door_state(*nucleo).porte_da_ritirare, std::vector<std::string>{"G"});
  esecuzione::block_on(client.runtime(), client::withdraw_owed_doors(test_engine(client)));
  EXPECT_NE(chiesto.find("\"G\""), std::string::npos) << chiesto;
  EXPECT_TRUE(door_state(*nucleo).porte_da_ritirare.empty());
  servizio.stato().controlli().spia({});
}

}  // namespace
}  // namespace qv::desktop::test
