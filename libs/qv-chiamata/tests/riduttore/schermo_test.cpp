// Screen sharing in a one-to-one call.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "riduttore/banco.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;

const std::string kSdpSchermo = "v=0\n";

// A connected call in which both sides announced they can show a shared screen.
Banco condivisibile(bool ho_chiamato) {
  Banco b;
  b.fai(evento::SoVedereLoSchermo{true});
  if (ho_chiamato) {
    b.chiamata_connessa();
  } else {
    b.risposta_connessa();
  }
  b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"capace":true})"));
  return b;
}

std::vector<std::string> condividi(Banco& b) {
  b.fai(evento::CondividiSchermo{false, false});
  b.fai(evento::SchermoPronto{});
  return b.fai(evento::OffertaSchermoPronta{kSdpSchermo, "s1", b.conn(), b.ultimo_op()});
}

TEST(Schermo, TheCapabilityIsAnnouncedOnceTheCallIsActive) {
  Banco b;
  b.fai(evento::SoVedereLoSchermo{true});
  b.chiama();
  b.fai(evento::OffertaPronta{offerta_di_prova(), b.conn(), b.ultimo_op()});
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Accettata, "")), Contains(R"(schermo solo:D1 {"v":1,"capace":true})"));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"capace":true})")),
              ElementsAreArray({"«schermo capace=laggiu»", "vista 3 3"}));
}

TEST(Schermo, AShareAsksRenegotiatesAndOffers) {
  auto b = condivisibile(true);
  EXPECT_THAT(b.fai(evento::CondividiSchermo{true, true}),
              ElementsAreArray({"velo on", "chiedi-schermo audio", "«schermo chiede»", "vista 3 4 d0"}));
  EXPECT_THAT(b.fai(evento::SchermoPronto{}),
              ElementsAreArray({"«schermo mio=comincia seq=1»", "aggiungi-schermo", "«schermo rinegozia verso=mio»",
                                "vista 3 4 d0"}));
  EXPECT_THAT(b.fai(evento::OffertaSchermoPronta{kSdpSchermo, "s1", b.conn(), b.ultimo_op()}),
              ElementsAreArray({"sveglia 10000", "«sdp byte=4 righe=1 video=no»",
                                R"(schermo solo:D1 {"v":1,"su":true,"seq":1,"mid":"s1","neg":1,"offerta":"v=0\n","protetto":true})"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"neg":7,"risposta":"v=0 x"})")),
              ElementsAreArray({"«schermo risposta=vecchia»"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"neg":1,"risposta":"v=0 x"})")),
              ElementsAreArray({"sveglia-tolta", "applica-risposta"}));
  // The share now shows its mid.
  EXPECT_THAT(b.fai(evento::RispostaApplicata{b.conn(), true}),
              ElementsAreArray({"«schermo verso=negoziato»", "vista 3 4 d0"}));
  EXPECT_THAT(b.fai(evento::FermaSchermo{}),
              ElementsAreArray({"«schermo ferma da=qui»", "ferma-cattura-schermo", "togli-schermo",
                                R"(schermo solo:D1 {"v":1,"su":false,"seq":1})", "velo off",
                                "«schermo mio=finisce seq=1»", "vista 3 4 d0"}));
}

TEST(Schermo, AnUnansweredOfferLapsesAfter10Seconds) {
  auto b = condivisibile(true);
  condividi(b);
  EXPECT_THAT(b.scade(TipoDiSveglia::Rinegoziazione),
              ElementsAreArray({"«schermo rinegoziazione=scaduta»", "annulla-offerta", "ferma-cattura-schermo",
                                R"(schermo solo:D1 {"v":1,"su":false,"seq":1})", "velo off",
                                "«schermo mio=finisce seq=1»", "vista 3 4 d0"}));
}

TEST(Schermo, AMidOf65BytesFailsTheShare) {
  auto b = condivisibile(true);
  b.fai(evento::CondividiSchermo{false, false});
  b.fai(evento::SchermoPronto{});
  EXPECT_THAT(b.fai(evento::OffertaSchermoPronta{kSdpSchermo, std::string(65, 'm'), b.conn(), b.ultimo_op()}),
              ElementsAreArray({"«schermo guasto=offerta-mancata»", "ferma-cattura-schermo", "velo off",
                                "«schermo mio=finisce seq=1»", "vista 3 4 d0"}));
}

struct CasoDiGlare {
  bool ho_chiamato;
  std::string atteso;
};

class Glare : public ::testing::TestWithParam<CasoDiGlare> {};

TEST_P(Glare, EqualSequenceNumbersLeaveTheCallersOffer) {
  auto b = condivisibile(GetParam().ho_chiamato);
  condividi(b);
  auto effetti = b.fai(b.dal_pari(SegnaleChiamata::Schermo,
                                  R"({"v":1,"su":true,"seq":1,"mid":"p1","neg":1,"offerta":"v=0\r\na=candidate:1 x\r\n"})"));
  EXPECT_EQ(effetti.front(), GetParam().atteso);
  if (!GetParam().ho_chiamato) {
    EXPECT_THAT(effetti, Contains("«schermo rinegozia verso=suo»"));
    EXPECT_THAT(effetti, Contains("annulla-offerta"));
    ASSERT_TRUE(b.stato().rinegoziazione_sua);
    auto applica = std::ranges::find_if(
        b.effetti(), [](const auto& e) { return std::holds_alternative<effetto::ApplicaOfferta>(e); });
    ASSERT_NE(applica, b.effetti().end());
    EXPECT_EQ(std::get<effetto::ApplicaOfferta>(*applica).sdp, "v=0\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Casi, Glare,
                         ::testing::Values(CasoDiGlare{true, "«schermo glare=tiene»"},
                                           CasoDiGlare{false, "«schermo glare=cede»"}));

TEST(Schermo, ThePeersShareFollowsItsSequenceNumbers) {
  auto b = condivisibile(true);
  const auto alto = b.stato().seq_schermo + 1'000'001;
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":true,"seq":)" + std::to_string(alto) + "}")),
              ElementsAreArray({"«schermo passo=seq-implausibile»"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":true,"seq":9007199254740992})")),
              ElementsAreArray({"«schermo passo=scartato»"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":true,"seq":5,"mid":"p"})")),
              ElementsAreArray({"«schermo suo=comincia seq=5»", "mostra-schermo-remoto p", "vista 3 4 d0"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":true,"seq":5,"mid":"p"})")),
              ElementsAreArray({"«schermo suo=scartato»"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":false,"seq":5})")),
              ElementsAreArray({"«schermo suo=finisce seq=5»", "nascondi-schermo-remoto", "vista 3 4 d0"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":true,"seq":4})")),
              ElementsAreArray({"«schermo suo=scartato»"}));
  EXPECT_EQ(b.stato().seq_schermo, 5u);
}

TEST(Schermo, WithoutOurCapabilityThePeersShareIsRefused) {
  Banco b;
  b.chiamata_connessa();
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":true,"seq":1})")),
              ElementsAreArray({"«schermo passo=senza-capacita»"}));
  EXPECT_THAT(b.fai(evento::CondividiSchermo{}), ElementsAreArray({"«schermo=no perche=app»"}));
}

struct CasoDiOrdine {
  bool ho_chiamato;
  std::vector<bool> mio_in_ordine;
};

class OrdineDegliSchermi : public ::testing::TestWithParam<CasoDiOrdine> {};

TEST_P(OrdineDegliSchermi, EqualNumbersAreOrderedByRole) {
  StatoDellaChiamata s;
  s.fase = Fase::Attiva;
  s.ho_chiamato = GetParam().ho_chiamato;
  s.schermo_mio = 5;
  s.schermo_suo = SchermoSuo::Acceso;
  s.schermo_suo_seq = 5;
  std::vector<bool> mio;
  for (const auto& voce : vista(s).schermi) mio.push_back(voce.mio);
  EXPECT_EQ(mio, GetParam().mio_in_ordine);
}

INSTANTIATE_TEST_SUITE_P(Casi, OrdineDegliSchermi,
                         ::testing::Values(CasoDiOrdine{false, {false, true}}, CasoDiOrdine{true, {true, false}}));

}  // namespace
}  // namespace qv::chiamata::prova
