// The connection: ICE servers, candidates both ways, ICE states and the relay fallback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "riduttore/banco.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;

TEST(Connessione, StaleServersWaitForTheAnswerAndAnEmptyAnswerStillBuilds) {
  Banco b;
  b.fai(evento::Chiama{kCallId, kPari, kChiave, true, false, false});
  // Index 6 is the place of the server request among the effects of Chiama, so an effect added
  // before it makes std::get throw here.
  auto richiesta = std::get<effetto::ChiediServerIce>(b.effetti()[6]).richiesta;
  EXPECT_THAT(b.fai(evento::ServerIcePerRichiesta{std::nullopt, richiesta + 1}), ElementsAreArray<std::string>({}));
  // No servers came, yet the call is built all the same; the request number, not the content,
  // decides whether an answer is taken.
  EXPECT_THAT(b.fai(evento::ServerIcePerRichiesta{std::nullopt, richiesta}),
              ElementsAreArray({"«server-ice=0»", "costruisci", "motore-audio on", "microfono on", "offri"}));
  // The same answer again finds no pending request.
  EXPECT_THAT(b.fai(evento::ServerIcePerRichiesta{std::nullopt, richiesta}), ElementsAreArray<std::string>({}));
}

// Both calls use the same call id, so it is the request number that tells the first call's late
// answer from one for the second call. The second request stays open, and with it the connection
// unbuilt.
TEST(Connessione, AnAnswerForAnEndedCallBuildsNothing) {
  Banco b;
  b.fai(evento::Chiama{kCallId, kPari, kChiave, true, false, false});
  auto richiesta = std::get<effetto::ChiediServerIce>(b.effetti()[6]).richiesta;
  b.fai(evento::Riattacca{});
  b.fai(evento::Chiama{kCallId, kPari, kChiave, true, false, false});
  EXPECT_THAT(b.fai(evento::ServerIcePerRichiesta{ServerIceNoti{1, 0}, richiesta}), ElementsAreArray<std::string>({}));
  EXPECT_FALSE(b.stato().conn);
}

// The connection is told to change servers for the first news alone. The zero and the missing news
// leave it as it is, and after them the state holds no servers.
TEST(Connessione, NewServersRefreshAConnection) {
  Banco b;
  b.chiama();
  EXPECT_THAT(b.fai(evento::ServerIceNuovi{ServerIceNoti{3, 9'999'999'999}}), ElementsAreArray({"cambia-server"}));
  EXPECT_THAT(b.fai(evento::ServerIceNuovi{ServerIceNoti{0, 9'999'999'999}}), ElementsAreArray<std::string>({}));
  EXPECT_THAT(b.fai(evento::ServerIceNuovi{std::nullopt}), ElementsAreArray<std::string>({}));
  EXPECT_FALSE(b.stato().server_ice);
}

TEST(Connessione, LocalCandidatesWaitForTheOfferAndRemoteOnesForTheRemoteDescription) {
  Banco b;
  b.chiama();
  // c1 has to wait because the peer has not heard of the call yet; it leaves right after the
  // proposal below. c2 bears another connection's number and is not sent.
  EXPECT_THAT(b.fai(evento::CandidatoLocale{"c1", b.conn()}), ElementsAreArray<std::string>({}));
  EXPECT_THAT(b.fai(evento::CandidatoLocale{"c2", b.conn() + 1}), ElementsAreArray<std::string>({}));
  EXPECT_THAT(b.fai(evento::OffertaPronta{offerta_di_prova(), b.conn(), b.ultimo_op()}),
              ElementsAreArray({"«sdp byte=275 righe=10 video=no»", "proposta tutti sdp", "candidato tutti c1"}));
  EXPECT_THAT(b.fai(evento::CandidatoLocale{"c3", b.conn()}), ElementsAreArray({"candidato tutti c3"}));
  b.fai(b.dal_pari(SegnaleChiamata::Candidato, "r1", "D1"));
  b.fai(b.dal_pari(SegnaleChiamata::Candidato, "r2", "D2"));
  // The answer from D1 fixes which device the call is with. So r1 is handed over once the answer
  // is applied, while r2, queued before from D2, is passed over.
  b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'B'), "D1"));
  EXPECT_THAT(b.fai(evento::RispostaApplicata{b.conn(), true}), ElementsAreArray({"candidato r1"}));
  // The other device's candidate stays waiting; later ones from it are dropped.
  EXPECT_EQ(b.stato().candidati_remoti_in_coda.size(), 1u);
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Candidato, "r3", "D2")), ElementsAreArray<std::string>({}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Candidato, "r4", "D1")), ElementsAreArray({"candidato r4"}));
}

// The road to a connected call uses up no candidates, so the loop's 62 and the next two make 64.
// The 65th brings the trace and the 66th nothing. The payload is the same each time: repeats count
// towards the cap.
TEST(Connessione, TheSixtyFifthRemoteCandidateIsDroppedAndSaidOnce) {
  Banco b;
  b.chiamata_connessa();
  for (int i = 0; i < 62; ++i) b.fai(b.dal_pari(SegnaleChiamata::Candidato, "r", "D1"));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Candidato, "r", "D1")), ElementsAreArray({"candidato r"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Candidato, "r", "D1")), ElementsAreArray({"candidato r"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Candidato, "r", "D1")),
              ElementsAreArray({"«candidati-remoti=oltre-il-tetto»"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Candidato, "r", "D1")), ElementsAreArray<std::string>({}));
}

// The candidate lines of a description the window is handed, and the trickled ones.
void conta_i_candidati(const std::vector<EffettoDellaChiamata>& effetti, std::set<std::string>& visti) {
  // Collects into a set, because one description may be handed over twice, first to a connection
  // that cannot take it and then to its successor. Lines keep their trailing carriage return,
  // alike on both passes.
  const auto righe = [&](const std::string& sdp) {
    std::istringstream testo(sdp);
    for (std::string riga; std::getline(testo, riga);)
      if (riga.starts_with("a=candidate:")) visti.insert(riga);
  };
  for (const auto& e : effetti) {
    if (const auto* c = std::get_if<effetto::AggiungiCandidato>(&e)) visti.insert(c->candidato);
    if (const auto* o = std::get_if<effetto::ApplicaOfferta>(&e)) righe(o->sdp);
    if (const auto* r = std::get_if<effetto::ApplicaRisposta>(&e)) righe(r->sdp);
  }
}

// The peer's description of restart `volta`, with 64 candidates of its own.
std::string con_64_candidati(std::string sdp, int volta) {
  // The restart number is part of each line, 1-0 to 1-63 and then 2-0 onwards; were the lines
  // alike, the set would merge restarts and hide candidates beyond the cap.
  for (int i = 0; i < 64; ++i) sdp += fmt::format("a=candidate:{}-{} 1 udp 1 198.51.100.{} 9 typ host\r\n", volta, i, i);
  return sdp;
}

// Six restarts, each offering 64 candidates in the description and 64 trickled after it: the window
// is handed 64 in the whole call, however the restart came, and the cap is told once.
TEST(Connessione, TheCapOfSixtyFourRemoteCandidatesHoldsForTheWholeCall) {
  struct Modo {
    std::string nome;
    std::function<void(Banco&)> chiamata;
    // Restart `volta` up to where the peer's candidates are taken.
    std::function<void(Banco&, int)> riavvia;
  };
  // Three ways into a restart, each with its own opening road. The peer's ufrag is numbered volta
  // + 1 in all three, since its opening description used uf1: restart 1 brings uf2 and restart 6
  // brings uf7.
  const std::vector<Modo> modi = {
      {"il pari riavvia ICE", [](Banco& b) { b.risposta_connessa(); },
       [](Banco& b, int volta) {
         b.fai(b.dal_pari(SegnaleChiamata::Proposta,
                          con_64_candidati(offerta_di_prova(false, 'A', fmt::format("uf{}", volta + 1)), volta)));
         b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true});
         b.fai(evento::RispostaPronta{offerta_di_prova(false, 'B', "ufb"), b.conn(), b.ultimo_op()});
       }},
      {"riavvio ICE io", [](Banco& b) { b.chiamata_connessa(); },
       [](Banco& b, int volta) {
         b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Disconnessa});
         // The timers of the episodes before, still armed, do nothing.
         for (int timer = 0; timer < 8; ++timer) {
           // scade takes the first armed timer of the kind, which may be left from an earlier
           // restart, so it is repeated until one yields the offer. The bound of 8 keeps the test
           // from looping for ever.
           const auto effetti = b.scade(TipoDiSveglia::Riannodo);
           if (std::ranges::find(effetti, "offri riannodo") != effetti.end()) break;
         }
         b.fai(evento::OffertaPronta{offerta_di_prova(false, 'A', "ufa"), b.conn(), b.ultimo_op()});
         b.fai(b.dal_pari(SegnaleChiamata::Risposta,
                          con_64_candidati(offerta_di_prova(false, 'B', fmt::format("uf{}", volta + 1)), volta)));
         b.fai(evento::RispostaApplicata{b.conn(), true});
         b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Connessa});
       }},
      {"il pari chiede una connessione nuova", [](Banco& b) { b.risposta_connessa(); },
       [](Banco& b, int volta) {
         b.fai(b.dal_pari(SegnaleChiamata::Proposta,
                          con_64_candidati(offerta_di_prova(false, 'A', fmt::format("uf{}", volta + 1)), volta)));
         // The window cannot restart the connection: the offer goes to a new one, three times.
         if (b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), false}).front() !=
             "«riannodo-inapplicabile connessione-nuova»")
           return;
         // Connection and op are read again here, because the step above moved the call to a new
         // connection. When the refusal no longer brings one, the round has already stopped before
         // this.
         b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true});
         b.fai(evento::RispostaPronta{offerta_di_prova(false, 'B', "ufb"), b.conn(), b.ultimo_op()});
       }},
  };
  for (const auto& modo : modi) {
    SCOPED_TRACE(modo.nome);
    Banco b;
    modo.chiamata(b);
    for (int volta = 1; volta <= 6; ++volta) {
      modo.riavvia(b, volta);
      for (int i = 0; i < 64; ++i) b.fai(b.dal_pari(SegnaleChiamata::Candidato, fmt::format("r{}-{}", volta, i)));
    }
    // The call must still be active: one that had ended early would hand over few candidates for
    // the wrong reason.
    EXPECT_EQ(b.stato().fase, Fase::Attiva);
    std::set<std::string> visti;
    conta_i_candidati(b.tutti_gli_effetti(), visti);
    EXPECT_EQ(visti.size(), 64u);
    EXPECT_EQ(std::ranges::count(descrivi(b.tutti_gli_effetti()), "«candidati-remoti=oltre-il-tetto»"), 1);
  }
}

struct CasoIce {
  std::string nome;
  bool connessa_prima;
  StatoIceDellaFinestra stato;
  std::vector<std::string> attesi;
};

class StatoIce : public ::testing::TestWithParam<CasoIce> {};

TEST_P(StatoIce, BeforeAndAfterAFirstConnection) {
  Banco b;
  b.chiama();
  b.fai(evento::OffertaPronta{offerta_di_prova(), b.conn(), b.ultimo_op()});
  b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'B')));
  b.fai(evento::RispostaApplicata{b.conn(), true});
  b.fai(b.dal_pari(SegnaleChiamata::Accettata, ""));
  if (GetParam().connessa_prima) {
    b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Connessa});
    // Leaving Connessa through Altro makes the state under test a change, so the case of
    // connecting again is not a mere repeat of the same report.
    b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Altro});
  }
  EXPECT_THAT(b.fai(evento::StatoIce{b.conn(), GetParam().stato}), ElementsAreArray(GetParam().attesi));
  // A failure with another connection's number must have no effect, even where the call's own
  // failure would end it.
  EXPECT_THAT(b.fai(evento::StatoIce{b.conn() + 1, StatoIceDellaFinestra::Fallita}), ElementsAreArray<std::string>({}));
}

// The failure rows show what the first connection changes: before it, Fallita ends the call and
// logs a failure; after it, Fallita is handled like Disconnessa, with a 2000 ms timer. The second
// number of the view keeps the difference too, 3 before and 4 after.
INSTANTIATE_TEST_SUITE_P(
    Casi, StatoIce,
    ::testing::Values(
        CasoIce{"connessa_la_prima_volta", false, StatoIceDellaFinestra::Connessa,
                {"«schermo=connessa»", "«ice=connessa»", "sveglia 4000", "vista 3 4 d0"}},
        CasoIce{"connessa_di_nuovo", true, StatoIceDellaFinestra::Connessa, {}},
        CasoIce{"disconnessa_prima", false, StatoIceDellaFinestra::Disconnessa,
                {"«ice=caduta»", "sveglia 2000", "vista 3 3 d1"}},
        CasoIce{"disconnessa_dopo", true, StatoIceDellaFinestra::Disconnessa,
                {"«ice=caduta»", "sveglia 2000", "vista 3 4 d1"}},
        CasoIce{"fallita_prima", false, StatoIceDellaFinestra::Fallita,
                {"«guasto=ice-mai-connessa»", "chiusura tutti -", "registro fallita",
                 "«esito=fallita passo=chiusura da=guasto»", "sveglia-tolta", "sveglia-tolta", "sveglia-tolta",
                 "chiudi-connessione",
                 "audio off", "dimentica", "chiudi-finestra", "vista 0 0"}},
        CasoIce{"fallita_dopo", true, StatoIceDellaFinestra::Fallita,
                {"«ice=caduta»", "sveglia 2000", "vista 3 4 d1"}},
        CasoIce{"altro", false, StatoIceDellaFinestra::Altro, {}}),
    [](const auto& parametro) { return parametro.param.nome; });

TEST(Relay, TheTimerAddsRelayOnceAfter1500Ms) {
  Banco b;
  b.chiama();
  b.fai(evento::OffertaPronta{offerta_di_prova(), b.conn(), b.ultimo_op()});
  b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'B')));
  b.fai(evento::RispostaApplicata{b.conn(), true});
  auto accettata = b.fai(b.dal_pari(SegnaleChiamata::Accettata, ""));
  EXPECT_THAT(accettata, Contains("sveglia 1500"));
  // The rule does not arm a second timer while one is armed.
  EXPECT_THAT(b.fai(evento::Muto{}), Not(Contains("sveglia 1500")));
  // Firing moves the clock the full 1500 ms. The relay is added before the restart offer, so that
  // the offer can carry it.
  EXPECT_THAT(b.scade(TipoDiSveglia::Relay),
              ElementsAreArray({"«ice relay-aggiunto»", "aggiungi-relay", "«relay riannodo»", "offri riannodo"}));
  EXPECT_TRUE(b.stato().relay_aggiunto);
}

class RelaySenzaForzare : public ::testing::TestWithParam<std::pair<std::uint64_t, std::vector<std::string>>> {};

TEST_P(RelaySenzaForzare, ADirectRestartAddsRelayOnlyAfter1499Ms) {
  Banco b;
  b.chiama();
  b.fai(evento::OffertaPronta{offerta_di_prova(), b.conn(), b.ultimo_op()});
  b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'B')));
  b.fai(evento::RispostaApplicata{b.conn(), true});
  b.fai(b.dal_pari(SegnaleChiamata::Accettata, ""));
  // The time is counted from the acceptance, the step before, as the setup lets none pass. At 1499
  // ms the restart goes out alone; at 1500 the relay is added first.
  EXPECT_THAT(b.fai(evento::AlVerde{b.conn()}, GetParam().first), ElementsAreArray(GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(
    Casi, RelaySenzaForzare,
    ::testing::Values(std::pair{std::uint64_t{1499}, std::vector<std::string>{"«al-verde riannodo-diretto»", "offri riannodo"}},
                      std::pair{std::uint64_t{1500},
                                std::vector<std::string>{"«al-verde riannodo-diretto»", "«ice relay-aggiunto»",
                                                         "aggiungi-relay", "offri riannodo"}}));

TEST(Relay, WithoutTheRemoteDescriptionTheCheckIsArmedAgain) {
  Banco b;
  b.squilla();
  // The offer is not reported as applied, so there is no remote description; the timer then arms
  // itself again for 1500 ms and adds nothing.
  b.fai(evento::Rispondi{false});
  EXPECT_THAT(b.scade(TipoDiSveglia::Relay), ElementsAreArray({"sveglia 1500"}));
}

TEST(Misure, TheTimerAsksAndTheCountersAreLogged) {
  Banco b;
  b.chiamata_connessa();
  // The measuring timer keeps itself going: firing it asks for the counters and arms the next 4000
  // ms.
  EXPECT_THAT(b.scade(TipoDiSveglia::Misura), ElementsAreArray({"misura", "sveglia 4000"}));
  EXPECT_THAT(b.fai(evento::Misure{b.conn(), 10, 20, 1, 2, 3}), ElementsAreArray({"«media ice=connessa rtpIn=10 rtpOut=20»"}));
  // The same counters are fed twice; the video line appears the second time because a remote video
  // is now known.
  b.fai(evento::VideoRemoto{b.conn()});
  EXPECT_THAT(b.fai(evento::Misure{b.conn(), 10, 20, 1, 2, 3}),
              ElementsAreArray({"«media ice=connessa rtpIn=10 rtpOut=20»",
                                "«video fotogrammiIn=1 decodificati=2 fotogrammiOut=3»"}));
}

TEST(Interruttori, MuteVideoCameraAndSpeaker) {
  Banco b;
  b.fai(evento::DietroDavanti{true});
  b.chiama(true);
  EXPECT_THAT(b.fai(evento::Muto{}), ElementsAreArray({"motore-audio on", "microfono off", "vista 1 1"}));
  // Turning the video off stops the capture as well as the track, so turning it on has to start a
  // capture again.
  EXPECT_THAT(b.fai(evento::CambiaVideo{}), ElementsAreArray({"traccia-video off", "ferma-cattura", "vista 1 1"}));
  EXPECT_THAT(b.fai(evento::CambiaVideo{}),
              ElementsAreArray({"traccia-video on", "avvia-cattura frontale", "vista 1 1"}));
  EXPECT_THAT(b.fai(evento::Gira{}), ElementsAreArray({"gira-telecamera", "vista 1 1"}));
  EXPECT_THAT(b.fai(evento::Altoparlante{}), ElementsAreArray({"audio on", "vista 1 1"}));
  EXPECT_THAT(b.fai(evento::DietroDavanti{true}), ElementsAreArray<std::string>({}));
}

}  // namespace
}  // namespace qv::chiamata::prova
