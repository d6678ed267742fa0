// A group between two accounts through the facade's group entries: made on Anna's desktop,
// Bruno's desktop added by his user name, a text delivered to it, and Anna leaving; and Bruno
// asking through Anna's link and let in.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST_F(GruppiTraDueAccount, BrunoAsksThroughAnnasLinkAndIsLetIn) {
  const std::string fatto = a1.fai("gruppo-nuovo gita");
  const std::string id = fatto.substr(0, fatto.find(' '));
  ASSERT_FALSE(id.empty());
  const std::string link = a1.fai("gruppo-link " + id);
  ASSERT_TRUE(link.starts_with("https://")) << link;
  const std::string codice = a1.fai("codice-del-gruppo");
  EXPECT_EQ(std::ranges::count(codice, ' '), 3) << codice;

  // The four words Bruno sees are the ones Anna can read him; her profile shows no name.
  EXPECT_EQ(b1.fai("gruppo-anteprima " + link), id + "|gita||" + codice + "|0");
  const std::size_t da_a = a1.processo().righe();
  EXPECT_EQ(b1.fai("gruppo-entra " + link), "gita");
  EXPECT_TRUE(a1.evento("gruppo_accolto", {"gruppo=" + id}, da_a));
  EXPECT_TRUE(b1.evento("gruppo_entrato", {"gruppo=" + id}));
  const std::string gruppi = a1.fai("gruppi");
  EXPECT_TRUE(gruppi.starts_with(id + ":gita:")) << gruppi;
  EXPECT_NE(gruppi.find(','), std::string::npos) << gruppi;
}

}  // namespace
}  // namespace qv::e2e
