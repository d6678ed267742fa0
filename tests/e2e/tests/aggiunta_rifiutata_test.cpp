// Three accounts: Anna makes a group with Bruno, her contact, and adds Carla, who is no contact
// of hers and takes additions only from contacts. Carla's device answers in the group; one of
// those in takes her leaf out, and every list shows who is really in.
#include <gtest/gtest.h>

#include <string>

#include "qv/test/temporary_folder.hpp"
#include "scena.hpp"

namespace qv::e2e {
namespace {

struct AggiuntaRifiutata : ::testing::Test {
  qv::test::TemporaryFolder cartella;
  ServizioAvviato servizio{cartella.path / "servizio", false};
  std::string anna = servizio.crea_account("anna");
  std::string bruno = servizio.crea_account("bruno");
  std::string carla = servizio.crea_account("carla");
  Guidato a1{servizio, cartella.path / "a1"};
  Guidato b1{servizio, cartella.path / "b1"};
  Guidato c1{servizio, cartella.path / "c1"};

  void SetUp() override {
    a1.collega(servizio, "anna");
    b1.collega(servizio, "bruno");
    c1.collega(servizio, "carla");
    ASSERT_EQ(b1.fai("accetta " + a1.fai("invito Anna")), anna);
    b1.fai("scrivi " + anna + " ciao Anna");
    ASSERT_TRUE(a1.evento("ricevuto", {"corpo=ciao Anna"}));
  }

  static std::string membri(Guidato& g, const std::string& id) {
    const std::string stato = g.fai("gruppo-stato " + id);
    return stato.substr(stato.find("membri=") + 7);
  }
};

TEST_F(AggiuntaRifiutata, TheOneWhoWouldNotBeAddedIsTakenOutAgainAndTheAdderIsTold) {
  ASSERT_NE(b1.fai("pacchetti 5"), "0");
  ASSERT_NE(c1.fai("pacchetti 5"), "0");
  const std::string fatto = a1.fai("gruppo-nuovo gita");
  const std::string id = fatto.substr(0, fatto.find(' '));
  const std::string di_anna = fatto.substr(fatto.find(' ') + 1);
  ASSERT_FALSE(id.empty());
  const std::string aggiunto = a1.fai("gruppo-aggiungi " + id + " bruno");
  const std::string di_bruno = aggiunto.substr(aggiunto.find(',') + 1);
  ASSERT_TRUE(b1.evento("gruppo_entrato", {"gruppo=" + id}));
  const std::string prima = membri(a1, id);
  // The one with the smaller label takes the leaf out; the other learns it from that commit.
  Guidato& chi_sente = di_anna < di_bruno ? b1 : a1;

  const std::size_t da_a = a1.processo().righe();
  const std::size_t da_b = b1.processo().righe();
  a1.fai("gruppo-aggiungi " + id + " carla");
  EXPECT_TRUE(a1.evento("gruppo_uscito", {"gruppo=" + id, "rifiuto=1"}, da_a));
  EXPECT_TRUE(b1.evento("gruppo_uscito", {"gruppo=" + id, "rifiuto=1"}, da_b));
  // Carla's leaf is out once its removal is committed: both lists are again the two of them.
  EXPECT_TRUE(chi_sente.evento("gruppo_cambiato", {"gruppo=" + id, "membri=2"}, &chi_sente == &a1 ? da_a : da_b));
  for (Guidato* g : {&a1, &b1}) EXPECT_EQ(membri(*g, id), prima);
  EXPECT_EQ(c1.fai("gruppi"), "-");
}

}  // namespace
}  // namespace qv::e2e
