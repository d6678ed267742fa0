#include <gtest/gtest.h>

#include <fmt/format.h>

#include "qv/test/temporary_folder.hpp"
#include "scena.hpp"

namespace qv::e2e {
namespace {

// The service shows Bruno a log of the same size as everyone else's whose last entry binds
// Carla's address to a key nobody holds; Anna sees the true one. The log head that Bruno's first
// message carries shows Anna two roots at one size: she is told, and her sends stop.
TEST(VistaDivisa, ALogSplitBetweenTwoClientsIsShownToTheUser) {
  qv::test::TemporaryFolder cartella;
  ServizioAvviato servizio(cartella.path / "servizio", false);
  servizio.crea_account("anna");
  servizio.crea_account("bruno");
  const std::string carla = servizio.crea_account("carla");
  const std::uint64_t dimensione = servizio.dimensione_registro();
  ASSERT_GT(dimensione, 1u);
  servizio.controllo(
      fmt::format("/prova/dividi?aci={}&comuni={}", carla.substr(carla.find("aci:") + 4), dimensione - 1));

  Guidato a1{servizio, cartella.path / "a1"};
  Guidato b1{servizio, cartella.path / "b1", true};
  a1.collega(servizio, "anna");
  b1.collega(servizio, "bruno");
  b1.fai("scrivi anna ciao Anna");
  const auto allarme = a1.evento("vista_divisa");
  ASSERT_TRUE(allarme);
  EXPECT_NE(allarme->find(R"("codice":"vista_divisa_stessa_dimensione")"), std::string::npos) << *allarme;
  EXPECT_NE(allarme->find(fmt::format(R"(,"{}"]}})", dimensione)), std::string::npos) << *allarme;
  EXPECT_TRUE(a1.chiedi("scrivi bruno ciao Bruno").starts_with("errore scrivi vista_divisa_stessa_dimensione"));
}

}  // namespace
}  // namespace qv::e2e
