// Reconnection: the restart back-off, the peer's reconnection offers, a changed fingerprint
// and the direct restart.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "riduttore/banco.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;

TEST(Riannodo, TheOffererTriesThreeTimesAt2_4_6_6Seconds) {
  Banco b;
  b.chiamata_connessa();
  b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Disconnessa});
  std::vector<std::uint64_t> attese;
  for (int tentativo = 1; tentativo <= 3; ++tentativo) {
    attese.push_back(b.durata_di(TipoDiSveglia::Riannodo));
    auto effetti = b.scade(TipoDiSveglia::Riannodo);
    EXPECT_THAT(effetti, Contains("«riannodo tentativo=" + std::to_string(tentativo) + "»"));
    EXPECT_THAT(effetti, Contains("offri riannodo"));
    EXPECT_EQ(b.stato().dettaglio, Dettaglio::Riannodo);
  }
  attese.push_back(b.durata_di(TipoDiSveglia::Riannodo));
  EXPECT_EQ(attese, (std::vector<std::uint64_t>{2000, 4000, 6000, 6000}));
  auto fine = b.scade(TipoDiSveglia::Riannodo);
  EXPECT_THAT(fine, Contains("«esito=durata passo=chiusura da=caduta»"));
  EXPECT_EQ(b.stato().ultima_fine, UltimaFine::Guasto);
}

TEST(Riannodo, TheAnswererWaits20SecondsThenEnds) {
  Banco b;
  b.risposta_connessa();
  b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Disconnessa});
  EXPECT_EQ(b.durata_di(TipoDiSveglia::Riannodo), 20'000u);
  auto fine = b.scade(TipoDiSveglia::Riannodo);
  EXPECT_THAT(fine, Contains("«esito=durata passo=chiusura da=caduta»"));
  EXPECT_THAT(fine, Contains("registro durata 20"));
}

TEST(Riannodo, AConnectionEndsTheEpisodeAndItsTimerDoesNothing) {
  Banco b;
  b.chiamata_connessa();
  b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Disconnessa});
  EXPECT_THAT(b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Connessa}),
              ElementsAreArray({"«ice=connessa»", "vista 3 4 d0"}));
  EXPECT_THAT(b.scade(TipoDiSveglia::Riannodo), ElementsAreArray<std::string>({}));
}

TEST(Riannodo, ThePeersReconnectionOfferIsAppliedAndAnsweredAsARestart) {
  Banco b;
  b.risposta_connessa();
  auto nuova = offerta_di_prova(false, 'A', "uf2");
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Proposta, nuova)),
              ElementsAreArray({"«riannodo ricevuto»", "applica-offerta"}));
  // A second one while the first is applied waits, and only the newest is kept.
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'A', "uf3"))),
              ElementsAreArray({"«riannodo in-attesa»"}));
  b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'A', "uf4")));
  EXPECT_THAT(b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true}), ElementsAreArray({"rispondi riannodo"}));
  auto risposta = b.fai(evento::RispostaPronta{offerta_di_prova(false, 'B', "uf9"), b.conn(), b.ultimo_op()});
  EXPECT_THAT(risposta, Contains("risposta solo:D1 sdp"));
  EXPECT_THAT(risposta, Contains("«riannodo ricevuto»"));
  EXPECT_EQ(b.stato().descrizione_remota, offerta_di_prova(false, 'A', "uf4"));
}

TEST(Riannodo, ANewFingerprintRebuildsTheConnectionOnce) {
  Banco b;
  b.risposta_connessa();
  auto vecchia = b.conn();
  auto effetti = b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'C', "uf2")));
  EXPECT_EQ(effetti.front(), "«riannodo impronta-nuova ricollega»");
  EXPECT_THAT(effetti, Contains("chiudi-connessione"));
  EXPECT_THAT(effetti, Contains("applica-offerta"));
  EXPECT_NE(b.conn(), vecchia);
  EXPECT_FALSE(b.stato().connessa_ms);
  b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true});
  b.fai(evento::RispostaPronta{offerta_di_prova(false, 'B'), b.conn(), b.ultimo_op()});
  EXPECT_FALSE(b.stato().riannodo_in_corso);
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'D', "uf3"))),
              ElementsAreArray({"«riannodo impronta-nuova oltre-tetto»"}));
}

TEST(Riannodo, AReconnectionOfferTheWindowCannotApplyGetsAFreshConnectionThreeTimes) {
  Banco b;
  b.risposta_connessa();
  for (int volta = 1; volta <= 3; ++volta) {
    b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'A', "uf" + std::to_string(volta + 1))));
    auto effetti = b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), false});
    if (effetti.front() == "«riannodo-inapplicabile connessione-nuova»") {
      EXPECT_THAT(effetti, Contains("costruisci"));
      b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true});
      b.fai(evento::RispostaPronta{offerta_di_prova(false, 'B'), b.conn(), b.ultimo_op()});
    }
  }
  b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'A', "uf9")));
  auto prima = b.stato().ripristino->second;
  EXPECT_THAT(b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), false}),
              ElementsAreArray({"«riannodo-inapplicabile oltre-tetto»"}));
  EXPECT_EQ(b.stato().descrizione_remota, prima);
  EXPECT_EQ(b.stato().fase, Fase::Attiva);
}

TEST(Riannodo, TheDirectRestartWaitsForAnOfferInFlight) {
  Banco b;
  b.chiama();
  b.fai(evento::OffertaPronta{offerta_di_prova(), b.conn(), b.ultimo_op()});
  b.fai(b.dal_pari(SegnaleChiamata::Accettata, ""));
  EXPECT_THAT(b.fai(evento::AlVerde{b.conn()}), ElementsAreArray({"«al-verde riannodo-diretto=rimandato»"}));
  b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'B')));
  EXPECT_THAT(b.fai(evento::RispostaApplicata{b.conn(), true}),
              ElementsAreArray({"«al-verde riannodo-diretto»", "offri riannodo"}));
  EXPECT_THAT(b.fai(evento::AlVerde{b.conn() + 1}), ElementsAreArray<std::string>({}));
}

}  // namespace
}  // namespace qv::chiamata::prova
