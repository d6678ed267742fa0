// A group call of three real clients through the test service: Anna, Bruno and Carla, one device
// each, each hosting the group-call mesh on one virtual clock. Notices and member signals go
// through the engines and the service, the media actions to scripted windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "maglia_di_prova.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/test/temporary_folder.hpp"
#include "scena.hpp"

namespace qv::e2e {
namespace {

using namespace chiamata;
namespace em = evento_maglia;

struct ChiamataDiGruppoTraClienti : ::testing::Test {
  qv::test::TemporaryFolder cartella;
  ServizioAvviato servizio{cartella.path / "servizio", false};
  std::string anna = servizio.crea_account("anna");
  std::string bruno = servizio.crea_account("bruno");
  std::string carla = servizio.crea_account("carla");
  Guidato a1{servizio, cartella.path / "a1"};
  Guidato b1{servizio, cartella.path / "b1"};
  Guidato c1{servizio, cartella.path / "c1"};
  OrologioVirtuale orologio;
  std::string id;
  // Each account's label in the group.
  std::string la_a, la_b, la_c;
  std::optional<MagliaDiProva> da_anna, da_bruno, da_carla;
  const std::string call_id = Uuid::random().text();

  // Whether Carla is Anna's contact; when she is not, she takes additions from anyone and then
  // accepts the group.
  bool carla_conosce_anna = true;

  // Bruno is both the others' contact; Anna makes the group and adds Bruno and Carla.
  void SetUp() override {
    a1.collega(servizio, "anna");
    b1.collega(servizio, "bruno");
    c1.collega(servizio, "carla");
    std::vector<Guidato*> di_anna{&b1};
    if (carla_conosce_anna) di_anna.push_back(&c1);
    for (Guidato* altro : di_anna) {
      ASSERT_EQ(altro->fai("accetta " + a1.fai("invito Anna")), anna);
      altro->fai("scrivi " + anna + " ciao Anna");
    }
    for (Guidato* altro : {&b1, &c1}) ASSERT_NE(altro->fai("pacchetti 5"), "0");
    ASSERT_EQ(a1.conta("ricevuto", "corpo=ciao Anna", di_anna.size()), di_anna.size());
    ASSERT_EQ(c1.fai("accetta " + b1.fai("invito Bruno")), bruno);
    c1.fai("scrivi " + bruno + " ciao Bruno");
    ASSERT_TRUE(b1.evento("ricevuto", {"peer=" + carla, "corpo=ciao Bruno"}));
    const std::string fatto = a1.fai("gruppo-nuovo gita");
    id = fatto.substr(0, fatto.find(' '));
    ASSERT_FALSE(id.empty());
    a1.fai("gruppo-aggiungi " + id + " bruno");
    ASSERT_TRUE(b1.evento("gruppo_entrato", {"gruppo=" + id}));
    if (!carla_conosce_anna) c1.fai("aggiunte-da-chiunque");
    a1.fai("gruppo-aggiungi " + id + " carla");
    ASSERT_TRUE(c1.evento("gruppo_entrato", {"gruppo=" + id}));
    if (!carla_conosce_anna) {
      ASSERT_EQ(c1.fai("gruppo-accetta " + id), "1");
    }
    ASSERT_TRUE(b1.evento("gruppo_cambiato", {"gruppo=" + id, "membri=3"}));

    const auto elenco = read_call_roster(a1, id);
    ASSERT_TRUE(elenco.attiva);
    ASSERT_EQ(elenco.etichette.size(), 3u);
    la_a = elenco.etichette.at(anna).front();
    la_b = elenco.etichette.at(bruno).front();
    la_c = elenco.etichette.at(carla).front();
    da_anna.emplace(a1, orologio, id, anna);
    da_bruno.emplace(b1, orologio, id, bruno);
    da_carla.emplace(c1, orologio, id, carla);
  }

  std::vector<MagliaDiProva*> maglie() { return {&*da_anna, &*da_bruno, &*da_carla}; }

  // Takes in what every client printed until the condition holds; the time limit only ends a
  // test that went wrong.
  bool finche(const std::function<bool()>& fatto) {
    const auto fine = std::chrono::steady_clock::now() + kAlPiu;
    while (std::chrono::steady_clock::now() < fine) {
      for (auto* m : maglie()) m->leggi();
      if (fatto()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static bool in_fase(const MagliaDiProva& m, FaseDellaMaglia f) { return m.stato().fase == f; }
  // In the call with every other member's connection up.
  static bool collegata_con(const MagliaDiProva& m, std::size_t quanti) {
    if (!m.vista() || m.vista()->avanzamento != Avanzamento::Connessa || m.vista()->persone.size() != quanti)
      return false;
    return std::ranges::all_of(m.vista()->persone, [](const auto& p) { return p.ice_connessa; });
  }

  // The client's call log: the one entry's fields, or nothing while the log holds another count.
  static std::optional<std::string> voce(Guidato& g) {
    const auto righe = righe_della_storia(g.fai("registro"));
    if (righe.size() != 1) return std::nullopt;
    return righe.front();
  }
};

// Anna and Carla are not each other's contacts: a member's signals go to the account its leaf
// in the group names, placed on that account's chain through the list the service serves.
struct ChiamataConUnaSconosciuta : ChiamataDiGruppoTraClienti {
  ChiamataConUnaSconosciuta() { carla_conosce_anna = false; }
};

TEST_F(ChiamataDiGruppoTraClienti, ThreeJoinEveryPairOffersByTheRuleAndTheLastOneLeftEnds) {
  da_anna->fai(em::Apri{id, call_id, false});
  ASSERT_TRUE(finche([&] { return in_fase(*da_bruno, FaseDellaMaglia::Squilla) && in_fase(*da_carla, FaseDellaMaglia::Squilla); }));
  EXPECT_EQ(da_carla->vista()->chiamante, std::optional<std::string>(la_a));
  // Heard but not joined: missed and unseen.
  const auto sentita = voce(c1);
  ASSERT_TRUE(sentita);
  EXPECT_EQ(campo(*sentita, "gruppo"), id);
  EXPECT_EQ(campo(*sentita, "call_id"), call_id);
  EXPECT_EQ(campo(*sentita, "esito"), "persa");
  EXPECT_EQ(campo(*sentita, "non_vista"), "1");
  EXPECT_EQ(c1.fai("registro-non-viste"), "1");

  da_bruno->fai(em::Rispondi{false});
  ASSERT_TRUE(finche([&] { return collegata_con(*da_anna, 1) && collegata_con(*da_bruno, 1); }));
  // Carla, still ringing, has heard that Bruno is in.
  ASSERT_TRUE(finche([&] {
    const auto& presenti = da_carla->stato().presenti_mentre_squilla;
    return std::ranges::find(presenti, la_b) != presenti.end();
  }));
  da_carla->fai(em::Rispondi{false});
  ASSERT_TRUE(finche([&] { return collegata_con(*da_anna, 2) && collegata_con(*da_bruno, 2) && collegata_con(*da_carla, 2); }));

  // The opener offers to both; Bruno, in the call before Carla, offers to her.
  EXPECT_EQ(da_anna->chi_offre(), (std::map<std::string, bool>{{la_b, true}, {la_c, true}}));
  EXPECT_EQ(da_bruno->chi_offre(), (std::map<std::string, bool>{{la_a, false}, {la_c, true}}));
  EXPECT_EQ(da_carla->chi_offre(), (std::map<std::string, bool>{{la_a, false}, {la_b, false}}));

  da_carla->fai(em::Riattacca{});
  EXPECT_TRUE(da_carla->ha_traccia_che_inizia("gruppo fine=da-qui motivo=uscita"));
  EXPECT_TRUE(in_fase(*da_carla, FaseDellaMaglia::Libera));
  ASSERT_TRUE(finche([&] { return collegata_con(*da_anna, 1) && collegata_con(*da_bruno, 1); }));

  da_anna->fai(em::Riattacca{});
  ASSERT_TRUE(finche([&] { return in_fase(*da_bruno, FaseDellaMaglia::Libera); }));
  EXPECT_TRUE(da_bruno->ha_traccia_che_inizia("gruppo fine=da-laggiu motivo=usciti_tutti"));

  // Each log holds the call once, joined and seen; the opener's as the one who started it.
  for (auto [g, apri] : {std::pair{&a1, "1"}, std::pair{&b1, "0"}, std::pair{&c1, "0"}}) {
    const auto v = voce(*g);
    ASSERT_TRUE(v);
    SCOPED_TRACE(*v);
    EXPECT_EQ(campo(*v, "gruppo"), id);
    EXPECT_EQ(campo(*v, "call_id"), call_id);
    EXPECT_EQ(campo(*v, "esito"), "parlata");
    EXPECT_EQ(campo(*v, "non_vista"), "0");
    EXPECT_EQ(campo(*v, "ho_chiamato_io"), apri);
    // Each one left, the last one too when it found itself alone: each knows how long it was in.
    EXPECT_NE(campo(*v, "durata"), "-");
  }
  EXPECT_EQ(c1.fai("registro-non-viste"), "0");
}

TEST_F(ChiamataConUnaSconosciuta, TheOffersOfTheOneWhoIsNoContactReachHerAndHersReachBack) {
  auto conosce = [](Guidato& g, const std::string& chi) {
    return std::ranges::any_of(g.processo().tutte(),
                               [&](const std::string& r) { return r.starts_with("evento contatto peer=" + chi); });
  };
  // Neither is the other's contact when the call starts.
  ASSERT_FALSE(conosce(a1, carla));
  ASSERT_FALSE(conosce(c1, anna));
  da_anna->fai(em::Apri{id, call_id, false});
  ASSERT_TRUE(finche([&] { return in_fase(*da_bruno, FaseDellaMaglia::Squilla) && in_fase(*da_carla, FaseDellaMaglia::Squilla); }));
  da_bruno->fai(em::Rispondi{false});
  ASSERT_TRUE(finche([&] {
    const auto& presenti = da_carla->stato().presenti_mentre_squilla;
    return collegata_con(*da_anna, 1) && std::ranges::find(presenti, la_b) != presenti.end();
  }));
  da_carla->fai(em::Rispondi{false});
  ASSERT_TRUE(finche([&] { return collegata_con(*da_anna, 2) && collegata_con(*da_bruno, 2) && collegata_con(*da_carla, 2); }));
  EXPECT_EQ(da_anna->chi_offre(), (std::map<std::string, bool>{{la_b, true}, {la_c, true}}));
  EXPECT_EQ(da_carla->chi_offre(), (std::map<std::string, bool>{{la_a, false}, {la_b, false}}));
  // Anna never took Carla for a contact: her offers went by the leaf alone to the end.
  EXPECT_FALSE(conosce(a1, carla));
}

// A list the service serves under a signature the account never made places no leaf: the
// signal is refused with the reason and Carla gets nothing, while the true list lets the next
// one through. Both go once Carla is in the call, before Anna's side has heard it and offers.
TEST_F(ChiamataConUnaSconosciuta, ASignalToHerOverAForgedListIsRefusedAndNothingReachesHer) {
  da_anna->fai(em::Apri{id, call_id, false});
  ASSERT_TRUE(finche([&] { return in_fase(*da_carla, FaseDellaMaglia::Squilla); }));
  da_carla->fai(em::Rispondi{false});
  auto segnale = [&](const std::string& dati) {
    return a1.chiedi("gruppo-segnale " + id + " " + la_c + " " + call_id + " candidato - " + dati);
  };
  servizio.controllo("/prova/elenco-falsificato?attivo=1");
  const std::string rifiutato = segnale("0f");
  EXPECT_TRUE(rifiutato.starts_with("errore gruppo-segnale elenco_dispositivi")) << rifiutato;
  EXPECT_NE(rifiutato.find("firma non valida"), std::string::npos) << rifiutato;
  servizio.controllo("/prova/elenco-falsificato?attivo=0");
  EXPECT_EQ(segnale("0e"), "ok gruppo-segnale inviato");
  // Had the first one left, the service would have handed it over before the second.
  ASSERT_TRUE(c1.evento("segnale_di_gruppo", {"call_id=" + call_id, "dati=0e"}));
  for (const auto& r : c1.processo().tutte()) EXPECT_EQ(r.find("dati=0f"), std::string::npos) << r;
}

}  // namespace
}  // namespace qv::e2e
