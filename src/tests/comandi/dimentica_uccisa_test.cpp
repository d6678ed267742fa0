// The program killed between the erasure of the store and its new key: the marker left behind
// makes the next start finish the renewal. The killed program is this test binary again, run
// on the same data folder and the same test service.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include "comandi/con_servizio.hpp"

namespace qv::desktop::test {
namespace {

constexpr const char* kCartella = "MORVANE_PROVA_CARTELLA";
constexpr const char* kServizio = "MORVANE_PROVA_SERVIZIO";

TEST(DimenticaUccisa, DISABLED_StopsBetweenTheErasureAndTheNewKey) {
  const char* cartella = std::getenv(kCartella);
  const char* servizio = std::getenv(kServizio);
  if (!cartella || !servizio) GTEST_SKIP() << "run by AStopAfterTheErasureIsFinishedAtTheNextStart";
  auto nucleo = open_pc(cartella, servizio, read_text(std::filesystem::path(cartella) / "ca.pem"), clock_from_now());
  int svuotati = 0;
  nucleo->ganci.clear_media_registro = [&] {
    if (++svuotati == 2) std::raise(SIGKILL);
  };
  GuscioDiProva guscio;
  guscio.stati.gestisci(nucleo);
  (void)guscio.chiama("qv_client_dimentica_questo_dispositivo", "{}");
  ADD_FAILURE() << "the command ended without being stopped";
}

TEST(DimenticaUccisa, AStopAfterTheErasureIsFinishedAtTheNextStart) {
  auto orologio = clock_from_now();
  servizio::Servizio servizio(on_clock(orologio));
  servizio::PrimoDispositivo primo(servizio.stato(), "ada");
  Cartella cartella;
  ASSERT_NO_FATAL_FAILURE(link_pc_and_close(cartella.path(), servizio, primo, orologio));

  const pid_t figlio = run_disabled_case("DimenticaUccisa.DISABLED_StopsBetweenTheErasureAndTheNewKey",
                                         {{kCartella, cartella.path().string()}, {kServizio, servizio.indirizzo()}});
  ASSERT_GT(figlio, 0);
  int stato = 0;
  ASSERT_EQ(waitpid(figlio, &stato, 0), figlio);
  ASSERT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL) << "stato " << stato;

  const auto percorsi = Percorsi::data_folder_layout(cartella.path() / "dati");
  EXPECT_TRUE(std::filesystem::exists(percorsi.chiave_da_rifare));
  auto nucleo = open_pc(cartella.path(), servizio.indirizzo(), servizio.ca_pem(), orologio);
  EXPECT_FALSE(std::filesystem::exists(percorsi.chiave_da_rifare));
  GuscioDiProva guscio;
  guscio.stati.gestisci(nucleo);
  EXPECT_EQ(guscio.chiama("qv_client_is_registered", "{}"), R"(ok {"ok":false})");
}

}  // namespace
}  // namespace qv::desktop::test
