// One group across five client processes of three accounts: Anna with two devices, Bruno with
// two, Carla with one. Anna makes it and adds Bruno and Carla; her second device is brought in by
// her first; texts go both ways with a reaction, a poll and a vote; Carla is removed and told so,
// Anna's key is renewed a day and more later, and what Anna sends after it cannot be read by
// Carla's device even when it is sealed for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qv/test/temporary_folder.hpp"
#include "scena.hpp"

namespace qv::e2e {
namespace {

// Beyond the renewal interval of a small group (one day) and its spread (six hours).
constexpr std::uint64_t kOltreIlRinnovoMs = 31ull * 3'600'000;

std::vector<std::string> separate(const std::string& testo, char sep) {
  std::vector<std::string> out;
  std::size_t da = 0;
  while (true) {
    const auto fine = testo.find(sep, da);
    out.push_back(testo.substr(da, fine - da));
    if (fine == std::string::npos) return out;
    da = fine + 1;
  }
}

// The labels of a "<id> <labels>" answer.
std::vector<std::string> etichette_di(const std::string& risposta) {
  return separate(risposta.substr(risposta.find(' ') + 1), ',');
}

struct GruppoDiCinque : ::testing::Test {
  qv::test::TemporaryFolder cartella;
  ServizioAvviato servizio{cartella.path / "servizio", false};
  std::string anna = servizio.crea_account("anna");
  std::string bruno = servizio.crea_account("bruno");
  std::string carla = servizio.crea_account("carla");
  Guidato a1{servizio, cartella.path / "a1"};
  Guidato a2{servizio, cartella.path / "a2"};
  Guidato b1{servizio, cartella.path / "b1"};
  Guidato b2{servizio, cartella.path / "b2"};
  Guidato c1{servizio, cartella.path / "c1"};

  // Bruno and Carla each open Anna's invite and write first: both are her contacts. Bruno's
  // second device is linked before his first, so his first text reaches it as a copy on a
  // session his first device opened when it started; it then opens an invite of its own.
  void SetUp() override {
    a1.collega(servizio, "anna");
    a2.collega(servizio, "anna");
    b2.collega(servizio, "bruno");
    b1.collega(servizio, "bruno");
    c1.collega(servizio, "carla");
    for (Guidato* altro : {&b1, &c1}) {
      const std::string invito = a1.fai("invito Anna");
      ASSERT_EQ(altro->fai("accetta " + invito), anna);
      altro->fai("scrivi " + anna + " ciao Anna");
    }
    ASSERT_EQ(a1.conta("ricevuto", "corpo=ciao Anna", 2), 2u);
    ASSERT_TRUE(b2.evento("sincronizzato", {"peer=" + anna, "corpo=ciao Anna"}));
    for (const auto& r : b2.processo().tutte()) ASSERT_FALSE(r.starts_with("evento errore")) << r;
    ASSERT_EQ(b2.fai("accetta " + a1.fai("invito Anna")), anna);
  }

  // "epoca=<n> sfrattato=<0/1> membri=<labels>" of the group on that device.
  static std::string stato(Guidato& g, const std::string& id) { return g.fai("gruppo-stato " + id); }
  static std::uint64_t epoca(Guidato& g, const std::string& id) {
    return std::stoull(campo(" " + stato(g, id), "epoca"));
  }
  static std::string uid_di(Guidato& g, const std::string& id, const std::string& testo) {
    const auto riga = riga_con(g.chiedi("gruppo-storia " + id), testo);
    EXPECT_TRUE(riga) << testo;
    return riga ? campo(*riga, "uid") : std::string();
  }
};

TEST_F(GruppoDiCinque, EveryDeviceKeepsUpUntilCarlaIsRemovedAndTheKeyRenewed) {
  for (Guidato* g : {&a2, &b1, &b2, &c1}) ASSERT_NE(g->fai("pacchetti 5"), "0");
  const std::string fatto = a1.fai("gruppo-nuovo gita");
  const std::string id = fatto.substr(0, fatto.find(' '));
  const std::string la_mia = etichette_di(fatto).front();
  ASSERT_FALSE(id.empty());

  // Each added device's KeyPackage passes the log and its account's signed list; the primaries
  // at the service publish none and are left out.
  std::vector<std::string> prima = etichette_di(fatto);
  std::vector<std::string> etichette;
  for (const std::string& chi : {std::string("bruno"), std::string("carla")}) {
    const std::string aggiunto = a1.fai("gruppo-aggiungi " + id + " " + chi);
    auto dopo = etichette_di(aggiunto);
    ASSERT_EQ(dopo.size(), prima.size() + 1) << aggiunto;
    for (const auto& e : dopo) {
      if (std::ranges::find(prima, e) == prima.end()) etichette.push_back(e);
    }
    prima = std::move(dopo);
  }
  ASSERT_EQ(etichette.size(), 2u);
  const std::string quella_di_bruno = etichette[0];
  const std::string quella_di_carla = etichette[1];
  for (Guidato* g : {&b1, &b2, &c1}) ASSERT_TRUE(g->evento("gruppo_entrato", {"gruppo=" + id}));

  // A new session of Anna's first device runs its upkeep, which brings her second one in.
  const std::size_t da_a2 = a2.processo().righe();
  a1.chiudi();
  a1.riapri();
  a1.avvia();
  ASSERT_TRUE(a2.evento("gruppo_entrato", {"gruppo=" + id}, da_a2));

  a1.fai("gruppo-scrivi " + id + " ciao a tutti");
  for (Guidato* g : {&a2, &b1, &b2, &c1}) {
    EXPECT_TRUE(g->evento("gruppo_ricevuto", {"gruppo=" + id, "mittente=" + la_mia, "corpo=ciao a tutti"}));
  }
  b2.fai("gruppo-scrivi " + id + " ciao Anna, da Bruno");
  for (Guidato* g : {&a1, &a2, &b1, &c1}) {
    EXPECT_TRUE(g->evento("gruppo_ricevuto", {"mittente=" + quella_di_bruno, "corpo=ciao Anna, da Bruno"}));
  }

  const std::string saluto = uid_di(b1, id, "ciao a tutti");
  ASSERT_EQ(saluto, uid_di(a1, id, "ciao a tutti"));
  b1.fai("gruppo-reagisci " + id + " " + saluto + " 👍");
  EXPECT_TRUE(a1.evento("gruppo_reazione", {"uid=" + saluto, "emoji=👍"}));

  a1.fai("gruppo-sondaggio " + id + " 0 dove andiamo?|mare|monti");
  ASSERT_TRUE(c1.evento("gruppo_ricevuto", {"gruppo=" + id, "mittente=" + la_mia, "corpo=dove andiamo?"}));
  std::string sondaggio;
  for (const auto& r : righe_della_storia(c1.chiedi("gruppo-storia " + id))) {
    if (campo(r, "sondaggio") == "1") sondaggio = campo(r, "uid");
  }
  ASSERT_FALSE(sondaggio.empty());
  c1.fai("gruppo-vota " + id + " " + sondaggio + " 1");
  EXPECT_TRUE(a1.evento("gruppo_voto", {"uid=" + sondaggio}));

  // Anna's first device will seal its next text for Carla's device too, as it stands now.
  ASSERT_EQ(a1.fai("gruppo-sigilla-anche " + id + " " + quella_di_carla), "1");
  const std::size_t prima_della_rimozione = c1.processo().righe();
  const std::string rimasti = a1.fai("gruppo-togli " + id + " " + quella_di_carla);
  EXPECT_EQ(etichette_di(rimasti).size(), 2u) << rimasti;
  const std::uint64_t epoca_tolta = epoca(a1, id);
  // Carla's device learns that it is out, and from whom.
  EXPECT_TRUE(c1.evento("gruppo_sfrattato", {"gruppo=" + id, "chi=" + la_mia}, prima_della_rimozione));
  EXPECT_EQ(campo(" " + stato(c1, id), "sfrattato"), "1") << stato(c1, id);

  const std::size_t da_a1 = a1.processo().righe();
  const std::size_t da_c1 = c1.processo().righe();
  a1.fai("orologio-avanti " + std::to_string(kOltreIlRinnovoMs));
  a1.fai("gruppo-scrivi " + id + " dopo la chiave nuova");
  for (Guidato* g : {&a2, &b1, &b2}) {
    EXPECT_TRUE(g->evento("gruppo_ricevuto", {"gruppo=" + id, "corpo=dopo la chiave nuova"}));
  }
  // The renewal is one commit more than the removal, and every remaining device is at it.
  for (Guidato* g : {&a1, &a2, &b1, &b2}) EXPECT_EQ(epoca(*g, id), epoca_tolta + 1) << stato(*g, id);
  // Carla's device took the sealed text like any other: nobody was missed.
  for (std::size_t i = da_a1; i < a1.processo().righe(); ++i) {
    EXPECT_FALSE(a1.processo().riga(i).starts_with("evento errore")) << a1.processo().riga(i);
  }

  // Carla's device has the sealed text and does not open it: the group is over for it, and an
  // envelope of a group is not told to the user. A text after it on the one-to-one line lands
  // behind it, so nothing of it came later.
  a1.fai("scrivi " + carla + " ci sei?");
  ASSERT_TRUE(c1.evento("ricevuto", {"corpo=ci sei?"}, da_c1));
  for (std::size_t i = da_c1; i < c1.processo().righe(); ++i) {
    EXPECT_FALSE(c1.processo().riga(i).starts_with("evento errore")) << c1.processo().riga(i);
  }
  for (const auto& r : c1.processo().tutte()) EXPECT_EQ(r.find("dopo la chiave nuova"), std::string::npos) << r;
  EXPECT_FALSE(riga_con(c1.chiedi("gruppo-storia " + id), "dopo la chiave nuova"));
}

}  // namespace
}  // namespace qv::e2e
