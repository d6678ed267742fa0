// A camera turned on after the connection was described: offered by a renegotiation once the
// connection is idle, whichever side added it, and given way by the callee when offers cross.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "riduttore/banco.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kProposta = "proposta solo:D1 sdp";

// The camera added on the bench's connection, its offer asked for and, when `pronta`, made.
void camera_offered(Banco& b, bool pronta) {
  ASSERT_THAT(b.fai(evento::TelecameraAggiunta{b.conn()}), ElementsAreArray({"«telecamera rinegozia»", "rinegozia"}));
  if (!pronta) return;
  EXPECT_THAT(b.fai(evento::OffertaPronta{offerta_di_prova(true), b.conn(), b.ultimo_op()}), Contains(kProposta));
}

TEST(Telecamera, EitherSideOffersACameraAddedLaterAndTheAnswerCompletesIt) {
  for (const bool chiamante : {true, false}) {
    SCOPED_TRACE(chiamante ? "caller" : "callee");
    Banco b;
    chiamante ? b.chiamata_connessa() : b.risposta_connessa();
    camera_offered(b, true);
    EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(true, 'B'))), Contains("applica-risposta"));
    EXPECT_THAT(b.fai(evento::RispostaApplicata{b.conn(), true}), Not(Contains("rinegozia")));
    EXPECT_FALSE(b.stato().offerta_in_volo);
  }
}

TEST(Telecamera, AnOfferThatCouldNotBeMadeLeavesTheCallAsItWas) {
  Banco b;
  b.chiamata_connessa();
  camera_offered(b, false);
  EXPECT_THAT(b.fai(evento::OffertaPronta{std::nullopt, b.conn(), b.ultimo_op()}),
              ElementsAreArray({"«telecamera guasto=offerta-mancata»"}));
  EXPECT_EQ(b.stato().fase, Fase::Attiva);
}

TEST(Telecamera, WhileAnotherNegotiationRunsTheCameraWaitsForItsEnd) {
  Banco b;
  b.risposta_connessa();
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(true))), Contains("applica-offerta"));
  EXPECT_THAT(b.fai(evento::TelecameraAggiunta{b.conn()}), ElementsAreArray({"«telecamera rinegoziazione=in-coda»"}));
  b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true});
  EXPECT_THAT(b.fai(evento::RispostaPronta{offerta_di_prova(true, 'B'), b.conn(), b.ultimo_op()}),
              Contains("rinegozia"));
  // Another connection's news changes nothing.
  Banco c;
  c.chiamata_connessa();
  EXPECT_THAT(c.fai(evento::TelecameraAggiunta{c.conn() + 1}), IsEmpty());
}

// Offers crossing: the caller keeps its own and drops the callee's; the callee applies the
// caller's, whether its own was sent or still being made, and offers again once it has answered.
TEST(Telecamera, WhenOffersCrossTheCallersGoesOnAndTheCalleesIsOfferedAgain) {
  {
    SCOPED_TRACE("caller");
    Banco b;
    b.chiamata_connessa();
    camera_offered(b, true);
    EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(true))),
                ElementsAreArray({"«rinegoziazione glare=tiene»"}));
    EXPECT_TRUE(b.stato().offerta_in_volo);
  }
  for (const bool pronta : {true, false}) {
    SCOPED_TRACE(pronta ? "callee, its offer sent" : "callee, its offer being made");
    Banco b;
    b.risposta_connessa();
    camera_offered(b, pronta);
    const auto incrocio = b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(true)));
    EXPECT_THAT(incrocio, Contains("«rinegoziazione glare=cede»"));
    if (!pronta) {
      EXPECT_THAT(incrocio, Not(Contains("applica-offerta")));
      const auto fatta = b.fai(evento::OffertaPronta{offerta_di_prova(true), b.conn(), b.ultimo_op()});
      EXPECT_THAT(fatta, Not(Contains(kProposta)));
      EXPECT_THAT(fatta, Contains("applica-offerta"));
    } else {
      EXPECT_THAT(incrocio, Contains("applica-offerta"));
    }
    EXPECT_FALSE(b.stato().offerta_in_volo);
    b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true});
    EXPECT_THAT(b.fai(evento::RispostaPronta{offerta_di_prova(true, 'B'), b.conn(), b.ultimo_op()}),
                Contains("rinegozia"));
  }
}

}  // namespace
}  // namespace qv::chiamata::prova
