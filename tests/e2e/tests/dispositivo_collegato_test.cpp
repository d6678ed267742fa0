// A second device of Bruno's linked before his first device, or while his first one already has a
// one-to-one session with Anna, or right before his first text to her: what either side writes
// next opens on it.
#include <gtest/gtest.h>

#include "qv/test/temporary_folder.hpp"
#include "scena.hpp"

namespace qv::e2e {
namespace {

enum class Quando { PrimaDelFratello, PrimaDelPrimoTesto, DopoIlPrimoTesto };

struct DispositivoCollegato : ::testing::TestWithParam<Quando> {
  qv::test::TemporaryFolder cartella;
  ServizioAvviato servizio{cartella.path / "servizio", false};
  std::string anna = servizio.crea_account("anna");
  std::string bruno = servizio.crea_account("bruno");
  Guidato a1{servizio, cartella.path / "a1"};
  Guidato b1{servizio, cartella.path / "b1"};
  Guidato b2{servizio, cartella.path / "b2"};

  static bool non_aperto(const std::string& r) { return r.starts_with("evento errore"); }
};

TEST_P(DispositivoCollegato, BothSidesReachTheNewDeviceAndNothingFailsToOpen) {
  // Linked first, it is the one Bruno's first device opens a session with when it starts, while
  // Anna's device is being linked.
  if (GetParam() == Quando::PrimaDelFratello) b2.collega(servizio, "bruno");
  b1.collega(servizio, "bruno");
  a1.collega(servizio, "anna");
  ASSERT_EQ(b1.fai("accetta " + a1.fai("invito Anna")), anna);
  if (GetParam() == Quando::DopoIlPrimoTesto) {
    b1.fai("scrivi " + anna + " ciao Anna");
    ASSERT_TRUE(a1.evento("ricevuto", {"corpo=ciao Anna"}));
  }
  if (GetParam() != Quando::PrimaDelFratello) {
    b2.collega(servizio, "bruno");
    // The first client keeps its own device list for a minute; opened again, it reads the new one.
    b1.chiudi();
    b1.riapri();
    b1.avvia();
  }
  b1.fai("scrivi " + anna + " da b1");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=da b1"}));
  ASSERT_TRUE(b2.evento("sincronizzato", {"peer=" + anna, "corpo=da b1"}));
  a1.fai("scrivi bruno da a1");
  ASSERT_TRUE(b1.evento("ricevuto", {"corpo=da a1"}));
  ASSERT_TRUE(b2.evento("ricevuto", {"peer=" + anna, "corpo=da a1"}));
  for (Guidato* g : {&b1, &b2}) {
    for (const auto& r : g->processo().tutte()) EXPECT_FALSE(non_aperto(r)) << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Collegamento, DispositivoCollegato,
                         ::testing::Values(Quando::PrimaDelFratello, Quando::PrimaDelPrimoTesto,
                                           Quando::DopoIlPrimoTesto),
                         [](const auto& caso) {
                           switch (caso.param) {
                             case Quando::PrimaDelFratello: return "PrimaDelFratello";
                             case Quando::PrimaDelPrimoTesto: return "PrimaDelPrimoTesto";
                             case Quando::DopoIlPrimoTesto: return "DopoIlPrimoTesto";
                           }
                           return "";
                         });

}  // namespace
}  // namespace qv::e2e
