// The pairs' health: restarts and their timing, the 30 s caps, the relay fallback, the
// direct-path restart and the measurements.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "maglia/banco_maglia.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using T = TipoDiSvegliaDellaMaglia;

// This device opened the call; Bruno joined (this side offers) or offered himself (this side
// answers), and ICE connected.
BancoMaglia connessa(bool offro) {
  BancoMaglia b;
  b.apri();
  if (offro) {
    b.membro_connesso(kBruno);
    return b;
  }
  // The answering side is walked by hand: Bruno's offer, the permission granted by concedi(), the
  // offer applied, the answer ready, then ICE. Each reply quotes the connection and the operation
  // number read just before it is sent, so the steps cannot change places and the numbers cannot
  // be read once at the top.
  b.fai(b.dal_membro(kBruno, SegnaleChiamata::Proposta, offerta_con_o("1")));
  b.concedi();
  b.fai(evento_maglia::OffertaApplicata{b.conn(kBruno), b.ultimo_op(), true});
  b.fai(evento_maglia::RispostaPronta{offerta_con_o("2"), b.conn(kBruno), b.ultimo_op()});
  b.fai(evento_maglia::StatoIce{b.conn(kBruno), StatoIceDellaFinestra::Connessa});
  return b;
}

// Added up, the waits are 2000 + 4000 + 6000 + 6000 = 18000 ms from the drop to the loss.
TEST(RiannodoDellaMaglia, AnOfferingPairTriesThreeTimesThenIsLost) {
  auto b = connessa(true);
  // Carla keeps the call alive when Bruno's pair is lost. With Bruno alone the same loss would
  // leave nobody, as in the answering test below, where the call ends.
  b.membro_connesso(kCarla);
  EXPECT_THAT(b.fai(evento_maglia::StatoIce{b.conn(kBruno), StatoIceDellaFinestra::Disconnessa}),
              ElementsAre("«gruppo coppia=1 ice=caduta»", "sveglia 2000", "vista 2 4"));
  // The wait that must be armed before each try, and the number the try writes in the log.
  const std::vector<std::pair<std::uint64_t, std::string>> tentativi = {
      {2000, "1"}, {4000, "2"}, {6000, "3"}};
  for (const auto& [durata, n] : tentativi) {
    SCOPED_TRACE(n);
    EXPECT_EQ(b.durata_di(T::Riannodo), durata);
    const auto effetti = b.scade(T::Riannodo);
    EXPECT_THAT(effetti, Contains("«gruppo coppia=1 riannodo tentativo=" + n + "»"));
    EXPECT_THAT(effetti, Contains("offri riannodo"));
  }
  // After the third try the wait stays at 6000, and its end is the loss of the pair, not a fourth
  // try.
  EXPECT_EQ(b.durata_di(T::Riannodo), 6000u);
  const auto persa = b.scade(T::Riannodo);
  EXPECT_THAT(persa, Contains("«gruppo coppia=1 persa»"));
  // Carla is still there: the call goes on, showing who could not be reached.
  EXPECT_EQ(b.stato().fase, FaseDellaMaglia::InChiamata);
  EXPECT_EQ(b.vista().dettaglio, DettaglioDellaMaglia::NonRaggiungibile);
  EXPECT_EQ(b.vista().dettaglio_chi, kBruno);
}

// The answering side sends no restart offer of its own. It arms one wait of 20000 ms, longer than
// the 18000 ms an offering side spends on its tries. Bruno is the only other member here, so
// losing him ends the call as a fault.
TEST(RiannodoDellaMaglia, AnAnsweringPairWaitsTwentySeconds) {
  auto b = connessa(false);
  EXPECT_THAT(b.fai(evento_maglia::StatoIce{b.conn(kBruno), StatoIceDellaFinestra::Disconnessa}),
              ElementsAre("«gruppo coppia=1 ice=caduta»", "sveglia 20000", "vista 2 4"));
  EXPECT_THAT(b.scade(T::Riannodo), Contains("«gruppo fine=guasto motivo=connessione_persa da=caduta»"));
}

TEST(RiannodoDellaMaglia, ReconnectingStopsTheRestartAndAStaleWakeUpDoesNothing) {
  auto b = connessa(true);
  const auto conn = b.conn(kBruno);
  b.fai(evento_maglia::StatoIce{conn, StatoIceDellaFinestra::Disconnessa});
  // The id is read while the wake-up is still armed, because the reconnection below takes it out
  // of use and the test must be able to send it afterwards.
  const auto prima = std::ranges::find(b.stato().sveglie, T::Riannodo, &SvegliaDellaMaglia::tipo)->id;
  // Measurements go on while the pair is down, and the line says so with ice=caduta. The frame
  // counts are zero and no video line follows.
  EXPECT_THAT(b.fai(evento_maglia::Misura{conn, 1, 2, 0, 0, 0}),
              ElementsAre("«gruppo media coppia=1 ice=caduta rtpIn=1 rtpOut=2»"));
  EXPECT_THAT(b.fai(evento_maglia::StatoIce{conn, StatoIceDellaFinestra::Connessa}),
              Contains("«gruppo coppia=1 ice=connessa»"));
  EXPECT_THAT(b.fai(evento_maglia::Sveglia{prima}, 2000), IsEmpty());
  // A second drop starts a new attempt; the wake-up of the first is stale.
  b.fai(evento_maglia::StatoIce{conn, StatoIceDellaFinestra::Disconnessa});
  // The first drop made the counter 1 and the reconnection did not set it back, so this drop makes
  // it 2.
  EXPECT_EQ(b.coppia(kBruno).tentativi, 2u);
  EXPECT_THAT(b.fai(evento_maglia::Misura{conn, 1, 2, 0, 0, 0}), Contains("«gruppo media coppia=1 ice=caduta rtpIn=1 rtpOut=2»"));
}

TEST(RiannodoDellaMaglia, ALossReportedAgainKeepsTheRunningRestart) {
  for (const bool offro : {true, false}) {
    SCOPED_TRACE(offro ? "offering" : "answering");
    auto b = connessa(offro);
    const auto conn = b.conn(kBruno);
    b.fai(evento_maglia::StatoIce{conn, StatoIceDellaFinestra::Disconnessa});
    const auto sveglie = b.stato().sveglie.size();
    // Both kinds of loss are repeated. After a first connection a failure too counts as the same
    // drop while a restart is pending, so neither logs, arms a wake-up or raises the counter.
    for (const auto stato : {StatoIceDellaFinestra::Disconnessa, StatoIceDellaFinestra::Fallita}) {
      EXPECT_THAT(b.fai(evento_maglia::StatoIce{conn, stato}, 1000), IsEmpty());
    }
    EXPECT_EQ(b.coppia(kBruno).tentativi, 1u);
    EXPECT_EQ(b.stato().sveglie.size(), sveglie);
    // The restart armed by the first report runs on as it would have.
    EXPECT_EQ(b.durata_di(T::Riannodo), offro ? 2000u : 20000u);
    // The end of the wait shows which role was kept: the offering pair makes its first try, while
    // the answering pair, with nobody else in the call, ends it.
    EXPECT_THAT(b.scade(T::Riannodo), Contains(offro ? "«gruppo coppia=1 riannodo tentativo=1»"
                                                     : "«gruppo fine=guasto motivo=connessione_persa da=caduta»"));
  }
}

// Before a first connection the two states part ways. Disconnected is logged and the pair stays,
// so both members remain; failed drops Bruno, and Carla alone is left.
TEST(StatoIceDellaMaglia, DisconnectedOrFailedBeforeAFirstConnection) {
  struct Caso {
    StatoIceDellaFinestra stato;
    std::string riga;
  };
  const std::vector<Caso> casi = {
      {StatoIceDellaFinestra::Disconnessa, "«gruppo coppia=1 ice=caduta»"},
      {StatoIceDellaFinestra::Fallita, "«gruppo coppia=1 guasto=ice-mai-connessa»"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.riga);
    BancoMaglia b;
    b.apri();
    b.entra_il_membro(kBruno);
    b.entra_il_membro(kCarla);
    EXPECT_THAT(b.fai(evento_maglia::StatoIce{b.conn(kBruno), caso.stato}), Contains(caso.riga));
    EXPECT_EQ(b.stato().membri.size(), caso.stato == StatoIceDellaFinestra::Fallita ? 1u : 2u);
  }
}

// Each case brings Bruno's pair to the point where one cap is running, lets that cap expire and
// checks what is left of the call.
TEST(TettiDellaMaglia, ThirtySecondCaps) {
  struct Caso {
    std::string nome;
    bool connessa_prima;
    T sveglia;
    std::vector<std::string> righe;
    // Carla is counted too: 1 means Bruno was dropped, 2 means his pair was kept.
    std::size_t membri_dopo;
  };
  const std::vector<Caso> casi = {
      {"coppia mai connessa", false, T::TettoCoppia, {"«gruppo coppia=1 guasto=tetto-coppia»"}, 1},
      {"connessione mai connessa", false, T::TettoConnessione, {"«gruppo coppia=1 guasto=tetto-coppia»"}, 1},
      {"connessione che non e piu connessa", true, T::TettoConnessione,
       {"«gruppo coppia=1 guasto=tetto-connessione-rifatta»", "sveglia 2000"}, 2},
      {"offerta senza risposta", false, T::AttesaRisposta, {"«gruppo coppia=1 senza risposta»"}, 1},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    BancoMaglia b;
    b.apri();
    if (caso.connessa_prima) {
      b.membro_connesso(kBruno);
      // Altro takes the connection out of the connected state without reporting a drop. Since it
      // had been connected once, its cap leads to a restart after 2000 ms and not to the loss of
      // the member.
      b.fai(evento_maglia::StatoIce{b.conn(kBruno), StatoIceDellaFinestra::Altro});
    } else {
      b.entra_il_membro(kBruno);
      // The offer goes out and no answer follows, which is the situation the case without an
      // answer needs.
      b.fai(evento_maglia::OffertaPronta{offerta_con_o("1"), b.conn(kBruno), b.ultimo_op()});
    }
    // Carla is connected so that the call is still in progress after Bruno's pair has gone.
    b.membro_connesso(kCarla);
    EXPECT_EQ(b.durata_di(caso.sveglia), 30'000u);
    const auto effetti = b.scade(caso.sveglia);
    for (const auto& riga : caso.righe) EXPECT_THAT(effetti, Contains(riga));
    EXPECT_EQ(b.stato().membri.size(), caso.membri_dopo);
    EXPECT_EQ(b.stato().fase, FaseDellaMaglia::InChiamata);
  }
}

TEST(TettiDellaMaglia, ACapOfAnEarlierConnectionDoesNothing) {
  BancoMaglia b;
  b.apri();
  b.entra_il_membro(kBruno);
  // The id of the first connection's cap is copied before Bruno's crossing offer makes this side
  // give way and build again.
  const auto tetto = *b.coppia(kBruno).sveglia_tetto_connessione;
  b.fai(b.dal_membro(kBruno, SegnaleChiamata::Proposta, offerta_con_o("0")));  // this side gives way
  b.concedi();
  const auto prima = b.stato().membri;
  EXPECT_THAT(b.fai(evento_maglia::Sveglia{tetto}, 30'000), IsEmpty());
  EXPECT_EQ(b.stato().membri, prima);
}

TEST(RelayDellaMaglia, TheCheckAddsRelayOncePerBuildAndRestartsAnOfferingPair) {
  BancoMaglia b;
  b.apri();
  b.entra_il_membro(kBruno);
  const auto conn = b.conn(kBruno);
  // No answer yet: the check waits and looks again.
  EXPECT_THAT(b.scade(T::ControlloRelay), ElementsAre("sveglia 1500"));
  b.fai(evento_maglia::OffertaPronta{offerta_con_o("1"), conn, b.ultimo_op()});
  b.fai(b.dal_membro(kBruno, SegnaleChiamata::Risposta, offerta_con_o("2")));
  b.fai(evento_maglia::RispostaApplicata{conn, true});
  // Once the answer is applied the check acts. The exact order matters: the relay is added first,
  // and the restart offer comes after it.
  EXPECT_THAT(b.scade(T::ControlloRelay),
              ElementsAre("«gruppo coppia=1 ice relay-aggiunto»", "aggiungi-relay", "«gruppo coppia=1 relay riannodo»",
                          "offri riannodo"));
  EXPECT_TRUE(b.coppia(kBruno).relay_aggiunto);
  // A restart offer is already in flight: the direct path adds nothing.
  EXPECT_THAT(b.fai(evento_maglia::ViaDiretta{conn}), IsEmpty());
  b.fai(evento_maglia::OffertaPronta{offerta_con_o("3"), conn, b.ultimo_op()});
  // The restart offer is now out and unanswered. The direct path is noted as postponed, where a
  // moment earlier, with the offer still being made, it left no trace.
  EXPECT_THAT(b.fai(evento_maglia::ViaDiretta{conn}), ElementsAre("«gruppo coppia=1 riannodo-diretto=rimandato»"));
}

// A connected pair needs no drop for this restart, but the answering side leaves it to the other
// one.
TEST(RelayDellaMaglia, TheDirectPathRestartsOnlyAnOfferingPair) {
  auto risponde = connessa(false);
  EXPECT_THAT(risponde.fai(evento_maglia::ViaDiretta{risponde.conn(kBruno)}), IsEmpty());
  auto offre = connessa(true);
  EXPECT_THAT(offre.fai(evento_maglia::ViaDiretta{offre.conn(kBruno)}),
              ElementsAre("«gruppo coppia=1 riannodo-diretto»", "offri riannodo"));
}

TEST(MisureDellaMaglia, EveryFourSecondsAndTheVideoLine) {
  BancoMaglia b;
  b.apri(true);
  b.membro_connesso(kBruno);
  const auto conn = b.conn(kBruno);
  EXPECT_EQ(b.durata_di(T::MisuraPeriodica), 4'000u);
  EXPECT_THAT(b.scade(T::MisuraPeriodica), ElementsAre("misura", "sveglia 4000"));
  // The first two numbers are the rtp counts in and out, the last three the frames received,
  // decoded and sent: 30, 29 and 31.
  EXPECT_THAT(b.fai(evento_maglia::Misura{conn, 10, 20, 30, 29, 31}),
              ElementsAre("«gruppo media coppia=1 ice=connessa rtpIn=10 rtpOut=20»",
                          "«gruppo video coppia=1 fotogrammiIn=30 decodificati=29 fotogrammiOut=31»"));
  EXPECT_THAT(b.fai(evento_maglia::PrimoFotogramma{conn}), Contains("«gruppo coppia=1 video-remoto=fotogrammi»"));
  EXPECT_TRUE(b.vista().persone[0].video_visto);
  // The first frame counts once per connection, so a repeated report has no effect.
  EXPECT_THAT(b.fai(evento_maglia::PrimoFotogramma{conn}), IsEmpty());
}

TEST(ServerDellaMaglia, NewServersReachEveryConnectionUnlessThereAreNone) {
  auto b = connessa(true);
  EXPECT_THAT(b.fai(evento_maglia::ServerIceArrivati{ServerIceNoti{0, 0}}), IsEmpty());
  EXPECT_THAT(b.fai(evento_maglia::ServerIceArrivati{ServerIceNoti{3, 5}}), ElementsAre("cambia-server"));
}

TEST(ServerDellaMaglia, WithoutFreshServersThePairAsksAndBuildsAnyway) {
  BancoMaglia b;
  // Apri is sent directly and not through b.apri(), and here the pair has to ask for servers
  // before it can be built.
  b.fai(evento_maglia::Apri{kGruppo, kChiamata, false});
  b.concedi();
  const auto effetti = b.fai(b.avviso(kBruno, TipoDiAvviso::Entrato));
  EXPECT_THAT(effetti, Contains("chiedi-ice 1500"));
  const auto richiesta = b.stato().richieste_ice.front().id;
  // An empty reply means no servers were obtained. The pair is still built once permission comes,
  // with server-ice=0 in the log and a notice for the user.
  b.fai(evento_maglia::RispostaServerIce{std::nullopt, richiesta});
  const auto costruita = b.concedi();
  EXPECT_THAT(costruita, Contains("«gruppo server-ice=0»"));
  EXPECT_THAT(costruita, Contains("avviso-codice 0"));
  EXPECT_THAT(costruita, Contains("costruisci"));
  b.entra_il_membro(kCarla);
  // Carla's arrival does not raise the notice a second time.
  EXPECT_THAT(b.effetti_descritti(), Not(Contains("avviso-codice 0")));
}

}  // namespace
}  // namespace qv::chiamata::prova
