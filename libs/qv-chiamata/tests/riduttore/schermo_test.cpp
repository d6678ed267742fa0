// Screen sharing in a one-to-one call.

#include <algorithm>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "riduttore/banco.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;

// Takes a screen share from the request through capture, offer, answer and end, and checks the
// effects on one side or the agreement of both. A share is told apart by seq and a negotiation by
// neg, and an offer waits for its answer under a timer. DueCapi joins two benches whose screen
// signals stay queued until a step delivers them, so a case can choose how deadlines and
// deliveries interleave. The later tests cover offers that cross, the peer's sequence numbers and
// the order in which two screens are listed.
const std::string kSdpSchermo = "v=0\n";

// A connected call in which both sides announced they can show a shared screen.
Banco condivisibile(bool ho_chiamato) {
  // Our own capability is set before the call and the peer's arrives once it is connected; without
  // ours, shares are refused in both directions.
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

// Needs a bench from condivisibile. Leaves the share with its offer sent, unanswered and under its
// deadline, and returns the effects of that last step.
std::vector<std::string> condividi(Banco& b) {
  b.fai(evento::CondividiSchermo{false, false});
  b.fai(evento::SchermoPronto{});
  // The operation is the one opened by the step above, so it must be read after it.
  return b.fai(evento::OffertaSchermoPronta{kSdpSchermo, "s1", b.conn(), b.ultimo_op()});
}

TEST(Schermo, TheCapabilityIsAnnouncedOnceTheCallIsActive) {
  Banco b;
  b.fai(evento::SoVedereLoSchermo{true});
  b.chiama();
  b.fai(evento::OffertaPronta{offerta_di_prova(), b.conn(), b.ultimo_op()});
  // The acceptance alone triggers the announcement; the peer's answer has not arrived yet.
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Accettata, "")), Contains(R"(schermo solo:D1 {"v":1,"capace":true})"));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"capace":true})")),
              ElementsAreArray({"«schermo capace=laggiu»", "vista 3 3"}));
}

TEST(Schermo, AShareAsksRenegotiatesAndOffers) {
  auto b = condivisibile(true);
  // Both flags are set, and they show up as audio in the capture request and as protetto in the
  // signal sent later.
  EXPECT_THAT(b.fai(evento::CondividiSchermo{true, true}),
              ElementsAreArray({"velo on", "chiedi-schermo audio", "«schermo chiede»", "vista 3 4 d0"}));
  // The sequence number is given when the capture is ready, not when it is asked for.
  EXPECT_THAT(b.fai(evento::SchermoPronto{}),
              ElementsAreArray({"«schermo mio=comincia seq=1»", "aggiungi-schermo", "«schermo rinegozia verso=mio»",
                                "vista 3 4 d0"}));
  // The text "v=0\n" is 4 bytes and one line, hence byte=4 righe=1. From here the peer has 10
  // seconds to answer negotiation 1.
  EXPECT_THAT(b.fai(evento::OffertaSchermoPronta{kSdpSchermo, "s1", b.conn(), b.ultimo_op()}),
              ElementsAreArray({"sveglia 10000", "«sdp byte=4 righe=1 video=no»",
                                R"(schermo solo:D1 {"v":1,"su":true,"seq":1,"mid":"s1","neg":1,"offerta":"v=0\n","protetto":true})"}));
  // An answer must repeat the number of the pending negotiation. 7 is not 1, so it is dropped and
  // the timer keeps running; the next one matches, takes the timer away and is applied.
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"neg":7,"risposta":"v=0 x"})")),
              ElementsAreArray({"«schermo risposta=vecchia»"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"neg":1,"risposta":"v=0 x"})")),
              ElementsAreArray({"sveglia-tolta", "applica-risposta"}));
  // The share now shows its mid.
  EXPECT_THAT(b.fai(evento::RispostaApplicata{b.conn(), true}),
              ElementsAreArray({"«schermo verso=negoziato»", "vista 3 4 d0"}));
  // The stop repeats the seq of the start, so the peer knows which share ends, and it carries no
  // new offer.
  EXPECT_THAT(b.fai(evento::FermaSchermo{}),
              ElementsAreArray({"«schermo ferma da=qui»", "ferma-cattura-schermo", "togli-schermo",
                                R"(schermo solo:D1 {"v":1,"su":false,"seq":1})", "velo off",
                                "«schermo mio=finisce seq=1»", "vista 3 4 d0"}));
}

TEST(Schermo, AnUnansweredOfferEndsTheShareThenIsWithdrawn) {
  auto b = condivisibile(true);
  condividi(b);
  // The first deadline ends the share and tells the peer, but keeps the offer and arms the timer
  // again, so a late answer can still close the negotiation.
  EXPECT_THAT(b.scade(TipoDiSveglia::Rinegoziazione),
              ElementsAreArray({"«schermo rinegoziazione=scaduta»", "sveglia 10000", "ferma-cattura-schermo",
                                "togli-schermo", R"(schermo solo:D1 {"v":1,"su":false,"seq":1})", "velo off",
                                "«schermo mio=finisce seq=1»", "vista 3 4 d0"}));
  // The second deadline gives up on the answer and withdraws the offer, leaving the connection
  // free for another negotiation.
  EXPECT_THAT(b.scade(TipoDiSveglia::Rinegoziazione),
              ElementsAreArray({"«schermo risposta=mai-venuta»", "annulla-offerta"}));
  EXPECT_FALSE(b.stato().offerta_schermo);
}

TEST(Schermo, AMidOf65BytesFailsTheShare) {
  auto b = condivisibile(true);
  b.fai(evento::CondividiSchermo{false, false});
  b.fai(evento::SchermoPronto{});
  // The offer fails before anything was sent, so there is no su:false for the peer, unlike after a
  // deadline.
  EXPECT_THAT(b.fai(evento::OffertaSchermoPronta{kSdpSchermo, std::string(65, 'm'), b.conn(), b.ultimo_op()}),
              ElementsAreArray({"«schermo guasto=offerta-mancata»", "ferma-cattura-schermo", "velo off",
                                "«schermo mio=finisce seq=1»", "vista 3 4 d0"}));
}

// Both ends of one call, Anna calling and Bruno answering, with each one's window doing at once
// what its cell asks and the screen signals held in each direction until a step delivers them.
class DueCapi {
 public:
  // Anna has the caller's role and Bruno the answerer's. Both already know the other's capability,
  // so the queues start empty.
  DueCapi() : anna_(condivisibile(true)), bruno_(condivisibile(false)) {}

  void anna_condivide() {
    // Goes straight to the bench: the capture request needs no handling, since the next line is
    // the window's reply to it.
    anna_.fai(evento::CondividiSchermo{false, false});
    passa(anna_, evento::SchermoPronto{}, verso_bruno_);
  }
  void scade_anna() {
    // Does nothing when no deadline is armed, as after an answer was applied in time. The 10'000
    // ms match the length of that timer.
    auto it = std::ranges::find(anna_.stato().sveglie, TipoDiSveglia::Rinegoziazione, &Sveglia::tipo);
    if (it != anna_.stato().sveglie.end()) passa(anna_, evento::SvegliaScaduta{it->id}, verso_bruno_, 10'000);
  }
  void a_bruno() { consegna(bruno_, verso_bruno_, verso_anna_); }
  void ad_anna() { consegna(anna_, verso_anna_, verso_bruno_); }
  void anna_riattacca() { passa(anna_, evento::Riattacca{}, verso_bruno_); }

  const StatoDellaChiamata& anna() const { return anna_.stato(); }
  const StatoDellaChiamata& bruno() const { return bruno_.stato(); }
  bool bruno_ha_risposto() const { return bruno_ha_risposto_; }

 private:
  void consegna(Banco& chi, std::vector<std::string>& entrata, std::vector<std::string>& uscita) {
    // The queue is emptied before delivery, and its signals arrive in the order they were sent.
    // What they cause goes into the opposite queue and waits for a later step.
    for (auto& payload : std::exchange(entrata, {})) passa(chi, chi.dal_pari(SegnaleChiamata::Schermo, payload), uscita);
  }
  // One step, then what the side's window answers to it, each in turn; the screen signals it sends
  // wait in `uscita`.
  void passa(Banco& chi, EventoDellaChiamata evento, std::vector<std::string>& uscita, std::uint64_t dopo_ms = 0) {
    chi.fai(std::move(evento), dopo_ms);
    // A copy, because the nested calls below run further steps on the same bench and replace its
    // last effects while this loop is still going.
    auto effetti = chi.effetti();
    for (const auto& e : effetti) {
      // Other kinds of signal are not passed on; the two calls are already connected.
      if (const auto* segnale = std::get_if<effetto::Segnale>(&e); segnale && segnale->tipo == SegnaleChiamata::Schermo) {
        uscita.push_back(segnale->payload);
      } else if (const auto* a = std::get_if<effetto::AggiungiSchermo>(&e)) {
        // The replies take connection and operation from the effect itself, so they stay right
        // even if an earlier reply in the same loop moved the bench on.
        passa(chi, evento::OffertaSchermoPronta{kSdpSchermo, "s1", a->conn, a->op}, uscita);
      } else if (const auto* o = std::get_if<effetto::ApplicaOfferta>(&e)) {
        passa(chi, evento::OffertaApplicata{o->conn, o->op, true}, uscita);
      } else if (const auto* r = std::get_if<effetto::RispondiAllOfferta>(&e)) {
        // Anna is the one who shares, so the side asked to answer is Bruno. The flag stays set
        // after the share ends.
        bruno_ha_risposto_ = true;
        passa(chi, evento::RispostaPronta{"v=0 risposta", r->conn, r->op}, uscita);
      } else if (const auto* applica = std::get_if<effetto::ApplicaRisposta>(&e)) {
        passa(chi, evento::RispostaApplicata{applica->conn, true}, uscita);
      }
    }
  }

  Banco anna_;
  Banco bruno_;
  std::vector<std::string> verso_bruno_;
  std::vector<std::string> verso_anna_;
  bool bruno_ha_risposto_ = false;
};

enum class PassoDellaScadenza : std::uint8_t { AnnaCondivide, ScadeAnna, ABruno, AdAnna, AnnaRiattacca };

struct CasoDellaScadenza {
  std::string nome;
  std::vector<PassoDellaScadenza> passi;
  // At the end, once every signal was delivered: whether Anna shares, on a negotiated track.
  bool condivide;
};

class ScadenzaDelloSchermo : public ::testing::TestWithParam<CasoDellaScadenza> {};

// Whatever the order of Anna's deadlines, Bruno's answer and a new share, the two ends agree on
// whether Anna's screen is shown, and Anna's connection carries her screen's section exactly when
// Bruno's answered for it.
TEST_P(ScadenzaDelloSchermo, BothEndsAgree) {
  DueCapi c;
  for (auto passo : GetParam().passi) {
    switch (passo) {
      case PassoDellaScadenza::AnnaCondivide: c.anna_condivide(); break;
      case PassoDellaScadenza::ScadeAnna: c.scade_anna(); break;
      case PassoDellaScadenza::ABruno: c.a_bruno(); break;
      case PassoDellaScadenza::AdAnna: c.ad_anna(); break;
      case PassoDellaScadenza::AnnaRiattacca: c.anna_riattacca(); break;
    }
  }
  // Bruno first, so that an answer he gives to a signal still queued reaches Anna in the delivery
  // after it.
  c.a_bruno();
  c.ad_anna();
  // A share counts when it exists, is being sent and has a negotiated section; an offer still
  // waiting for its answer does not.
  const bool anna_condivide = c.anna().schermo_mio && c.anna().schermo_in_invio && c.anna().transceiver_schermo;
  EXPECT_EQ(anna_condivide, GetParam().condivide);
  EXPECT_EQ(c.bruno().schermo_suo == SchermoSuo::Acceso, anna_condivide);
  // Skipped after a hang-up, when there is no connection left to compare.
  if (c.anna().fase == Fase::Attiva) {
    // Compared with the answer and not with the share: when the answer comes after the first
    // deadline, the share is over but the section is there.
    EXPECT_EQ(c.anna().transceiver_schermo, c.bruno_ha_risposto());
    EXPECT_FALSE(c.anna().offerta_schermo && !c.anna().rinegozia_sveglia && !c.anna().applica_risposta_schermo)
        << "an offer left with no deadline and no answer coming";
  }
}

using enum PassoDellaScadenza;
// The final flag is the expected share. In the first row the deadline finds no timer and changes
// nothing; in the second the late answer does not revive the ended share. The row with two
// deadlines in succession goes through both stages, end of the share and withdrawal of the offer,
// before Anna shares again.
INSTANTIATE_TEST_SUITE_P(
    Ordini, ScadenzaDelloSchermo,
    ::testing::Values(
        CasoDellaScadenza{"LaRispostaPrimaDellaScadenza", {AnnaCondivide, ABruno, AdAnna, ScadeAnna}, true},
        CasoDellaScadenza{"LaRispostaDopoLaScadenza", {AnnaCondivide, ABruno, ScadeAnna, AdAnna}, false},
        CasoDellaScadenza{"LOffertaArrivaDopoLaScadenza", {AnnaCondivide, ScadeAnna, ABruno, AdAnna}, false},
        CasoDellaScadenza{"UnaNuovaCondivisioneIncrociaLaRispostaTarda",
                          {AnnaCondivide, ABruno, ScadeAnna, AnnaCondivide, AdAnna, ABruno}, true},
        CasoDellaScadenza{"UnaNuovaCondivisioneDopoLeDueScadenze",
                          {AnnaCondivide, ScadeAnna, ScadeAnna, AnnaCondivide, ABruno, AdAnna}, true},
        CasoDellaScadenza{"UnaChiusuraTraLaScadenzaELaRisposta",
                          {AnnaCondivide, ABruno, ScadeAnna, AnnaRiattacca, AdAnna}, false}),
    [](const auto& caso) { return caso.param.nome; });

struct CasoDiGlare {
  bool ho_chiamato;
  std::string atteso;
};

class Glare : public ::testing::TestWithParam<CasoDiGlare> {};

TEST_P(Glare, EqualSequenceNumbersLeaveTheCallersOffer) {
  auto b = condivisibile(GetParam().ho_chiamato);
  condividi(b);
  // Our share also has seq 1 and its offer is unanswered, so the numbers can't settle the clash
  // and the role does: the caller keeps its offer, the other side yields.
  auto effetti = b.fai(b.dal_pari(SegnaleChiamata::Schermo,
                                  R"({"v":1,"su":true,"seq":1,"mid":"p1","neg":1,"offerta":"v=0\r\na=candidate:1 x\r\n"})"));
  EXPECT_EQ(effetti.front(), GetParam().atteso);
  if (!GetParam().ho_chiamato) {
    // The yielding side withdraws its own offer and takes up the peer's in the same step.
    EXPECT_THAT(effetti, Contains("«schermo rinegozia verso=suo»"));
    EXPECT_THAT(effetti, Contains("annulla-offerta"));
    ASSERT_TRUE(b.stato().rinegoziazione_sua);
    auto applica = std::ranges::find_if(
        b.effetti(), [](const auto& e) { return std::holds_alternative<effetto::ApplicaOfferta>(e); });
    ASSERT_NE(applica, b.effetti().end());
    // The candidate line is cut from the peer's offer before it reaches the window; just "v=0\r\n"
    // is left.
    EXPECT_EQ(std::get<effetto::ApplicaOfferta>(*applica).sdp, "v=0\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Casi, Glare,
                         ::testing::Values(CasoDiGlare{true, "«schermo glare=tiene»"},
                                           CasoDiGlare{false, "«schermo glare=cede»"}));

TEST(Schermo, ThePeersShareFollowsItsSequenceNumbers) {
  auto b = condivisibile(true);
  // Measured from the last number seen, so the refusal concerns the size of the jump. The value
  // after it is refused earlier, as a malformed payload.
  const auto alto = b.stato().seq_schermo + 1'000'001;
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":true,"seq":)" + std::to_string(alto) + "}")),
              ElementsAreArray({"«schermo passo=seq-implausibile»"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":true,"seq":9007199254740992})")),
              ElementsAreArray({"«schermo passo=scartato»"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":true,"seq":5,"mid":"p"})")),
              ElementsAreArray({"«schermo suo=comincia seq=5»", "mostra-schermo-remoto p", "vista 3 4 d0"}));
  // A start must have a higher number than the last one, so a repeated 5 is dropped, while a stop
  // with 5 ends that very share. After that a start with 4 is too old.
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":true,"seq":5,"mid":"p"})")),
              ElementsAreArray({"«schermo suo=scartato»"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":false,"seq":5})")),
              ElementsAreArray({"«schermo suo=finisce seq=5»", "nascondi-schermo-remoto", "vista 3 4 d0"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":true,"seq":4})")),
              ElementsAreArray({"«schermo suo=scartato»"}));
  // The refused numbers, high or low, have left no mark on the counter.
  EXPECT_EQ(b.stato().seq_schermo, 5u);
}

TEST(Schermo, WithoutOurCapabilityThePeersShareIsRefused) {
  Banco b;
  b.chiamata_connessa();
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"su":true,"seq":1})")),
              ElementsAreArray({"«schermo passo=senza-capacita»"}));
  // Our own share is refused for the same lack, before any capture is asked for.
  EXPECT_THAT(b.fai(evento::CondividiSchermo{}), ElementsAreArray({"«schermo=no perche=app»"}));
}

struct CasoDiOrdine {
  bool ho_chiamato;
  std::vector<bool> mio_in_ordine;
};

class OrdineDegliSchermi : public ::testing::TestWithParam<CasoDiOrdine> {};

TEST_P(OrdineDegliSchermi, EqualNumbersAreOrderedByRole) {
  // The state is filled in by hand and given to vista directly, since just the order of the list
  // matters here.
  StatoDellaChiamata s;
  s.fase = Fase::Attiva;
  s.ho_chiamato = GetParam().ho_chiamato;
  s.schermo_mio = 5;
  s.schermo_suo = SchermoSuo::Acceso;
  // Both screens carry 5, so the number alone gives no order and the role breaks the tie.
  s.schermo_suo_seq = 5;
  std::vector<bool> mio;
  for (const auto& voce : vista(s).schermi) mio.push_back(voce.mio);
  EXPECT_EQ(mio, GetParam().mio_in_ordine);
}

// The caller's screen comes first: ours if we called, the peer's if not. Both ends therefore list
// the two screens in the same order.
INSTANTIATE_TEST_SUITE_P(Casi, OrdineDegliSchermi,
                         ::testing::Values(CasoDiOrdine{false, {false, true}}, CasoDiOrdine{true, {true, false}}));

}  // namespace
}  // namespace qv::chiamata::prova
