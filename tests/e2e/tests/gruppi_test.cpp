// A group between two accounts through the facade's group entries: made on Anna's desktop,
// Bruno's desktop added by his user name, a text delivered to it, and Anna leaving.
#include <gtest/gtest.h>

#include <string>

#include "due_account.hpp"

namespace qv::e2e {
namespace {

struct GruppiTraDueAccount : DueAccount {};

TEST_F(GruppiTraDueAccount, AGroupMadeHereTakesTheOtherAccountAndCarriesATextUntilWeLeave) {
  ASSERT_NE(b1.fai("pacchetti 5"), "0");
  const std::string fatto = a1.fai("gruppo-nuovo gita");
  const std::string id = fatto.substr(0, fatto.find(' '));
  const std::string mia = fatto.substr(fatto.find(' ') + 1);
  ASSERT_FALSE(id.empty());

  // Bruno's primary publishes no KeyPackages: his desktop enters alone, and the one left out is told.
  const std::size_t da_a = a1.processo().righe();
  const std::size_t da_b = b1.processo().righe();
  const std::string aggiunto = a1.fai("gruppo-aggiungi " + id + " bruno");
  ASSERT_TRUE(aggiunto.starts_with(id + " " + mia + ",")) << aggiunto;
  const std::string sua = aggiunto.substr(aggiunto.find(',') + 1);
  EXPECT_TRUE(a1.evento("errore", {"codice=dispositivi_lasciati_fuori"}, da_a));
  EXPECT_EQ(a1.fai("gruppi"), id + ":gita:" + mia + "," + sua + ":0");
  ASSERT_TRUE(b1.evento("gruppo_entrato", {"gruppo=" + id}, da_b));

  a1.fai("gruppo-scrivi " + id + " ciao a tutti");
  const auto riga = riga_con(a1.chiedi("gruppo-storia " + id), "ciao a tutti");
  ASSERT_TRUE(riga);
  EXPECT_EQ(campo(*riga, "stato"), "inviato");
  EXPECT_EQ(campo(*riga, "uscente"), "1");
  EXPECT_TRUE(b1.evento("gruppo_ricevuto", {"gruppo=" + id, "mittente=" + mia, "corpo=ciao a tutti"}, da_b));

  a1.fai("gruppo-esci " + id);
  EXPECT_EQ(a1.fai("gruppi"), "-");
  EXPECT_TRUE(a1.chiedi("gruppo-esci " + id).starts_with("errore gruppo-esci gruppo"));
}

}  // namespace
}  // namespace qv::e2e
