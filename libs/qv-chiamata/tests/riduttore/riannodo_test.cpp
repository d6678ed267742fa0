// Reconnection: the restart back-off, the peer's reconnection offers, a changed fingerprint
// and the direct restart.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "riduttore/banco.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;

// Drives a connected call through losses, timer expiries, new offers and the window's replies, and
// checks the effects of each step. A lost connection arms the Riannodo timer, whose expiry makes
// the offering side restart and, once its tries are spent, ends the call; the answering side just
// waits. Replies from the window carry a connection and mostly an operation number, so they are
// read from the bench right after the step that asked for them. OrologioFinto adds real deadlines
// for the test where several reports fall between expiries.
TEST(Riannodo, TheOffererTriesThreeTimesAt2_4_6_6Seconds) {
  Banco b;
  b.chiamata_connessa();
  b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Disconnessa});
  std::vector<std::uint64_t> attese;
  for (int tentativo = 1; tentativo <= 3; ++tentativo) {
    // The duration is read before the expiry, because firing the timer arms the next one with
    // another length.
    attese.push_back(b.durata_di(TipoDiSveglia::Riannodo));
    auto effetti = b.scade(TipoDiSveglia::Riannodo);
    EXPECT_THAT(effetti, Contains("«riannodo tentativo=" + std::to_string(tentativo) + "»"));
    EXPECT_THAT(effetti, Contains("offri riannodo"));
    EXPECT_EQ(b.stato().dettaglio, Dettaglio::Riannodo);
  }
  // The third attempt arms one more wait, and its expiry closes the call instead of trying again.
  // The waits add up to 2000 + 4000 + 6000 + 6000 = 18'000 ms, the bound used for the offerer
  // further down.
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
  // The logged length counts the wait too: the timer's 20'000 ms pass between the connection and
  // the end, hence 20.
  EXPECT_THAT(fine, Contains("registro durata 20"));
}

// The host's clock over a bench: each armed timer fires at its own deadline as time moves on.
class OrologioFinto {
 public:
  // Collects the timers armed by the bench's last step only. While the clock is in use, steps must
  // go through it, or the timers they arm are missed.
  explicit OrologioFinto(Banco& banco) : b_(banco) { prendi(); }

  // Moves the time to `ms` after the start, firing every timer due on the way, in deadline order.
  void fino_a(std::uint64_t ms) {
    // The target counts from the clock's creation, not from the present time: fino_a(1'000)
    // followed by fino_a(4'000) stops at 4'000.
    const std::uint64_t fine = inizio_ + ms;
    for (;;) {
      // The earliest deadline is looked up afresh on each turn, since the step just run may have
      // armed or removed timers. On equal deadlines the one armed first wins.
      auto prima = std::ranges::min_element(scadenze_, {}, &std::pair<std::uint64_t, std::uint64_t>::second);
      // A deadline equal to the target still fires; the checks at the bound and one millisecond
      // before it depend on this.
      if (prima == scadenze_.end() || prima->second > fine) break;
      // The pair is copied because the erase invalidates the iterator. Erasing before the step
      // keeps a timer armed anew during that step from being lost.
      const auto [id, quando] = *prima;
      scadenze_.erase(prima);
      righe_ += fmt::format("{}\n", fmt::join(b_.fai(evento::SvegliaScaduta{id}, quando - b_.ora()), "\n"));
      prendi();
    }
    // With no timer due, an expiry with id 0 just carries the bench's clock over the remaining
    // time, so 0 must not be the id of an armed timer.
    if (fine > b_.ora()) b_.fai(evento::SvegliaScaduta{0}, fine - b_.ora());
  }

  void fai(EventoDellaChiamata evento) {
    righe_ += fmt::format("{}\n", fmt::join(b_.fai(std::move(evento)), "\n"));
    prendi();
  }

  const std::string& righe() const { return righe_; }

 private:
  // The timers the last step armed or took away.
  void prendi() {
    // Read in the order of emission, after the step has moved the bench's time: a timer of 4'000
    // ms armed at 1'000 is due at 5'000. A removal drops the entries with that id.
    for (const auto& e : b_.effetti()) {
      if (const auto* arma = std::get_if<effetto::ArmaSveglia>(&e)) scadenze_.emplace_back(arma->id, b_.ora() + arma->ms);
      if (const auto* tolta = std::get_if<effetto::SvegliaTolta>(&e))
        std::erase_if(scadenze_, [&](const auto& s) { return s.first == tolta->id; });
    }
  }

  Banco& b_;
  // Initialised from b_, which therefore has to be declared before it.
  std::uint64_t inizio_ = b_.ora();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> scadenze_;  // timer id, deadline
  std::string righe_;
};

// A peer that vanished mid-call: the window keeps reporting the loss (the silence first, the
// agent's own failure later, each restart failing in turn), and the call still ends at the
// episode's bound after the first report, as a guasto, with the call's length logged.
TEST(Riannodo, ALossReportedAgainKeepsTheEpisodesBound) {
  struct Caso {
    const char* nome;
    bool offerente;
    std::uint64_t tetto_ms;
  };
  // The offerer's bound is the sum of its four waits, the answerer's is its single wait.
  for (const Caso& caso : {Caso{"offerente", true, 18'000}, Caso{"rispondente", false, 20'000}}) {
    SCOPED_TRACE(caso.nome);
    Banco b;
    if (caso.offerente) {
      b.chiamata_connessa();
    } else {
      b.risposta_connessa();
    }
    OrologioFinto orologio(b);
    const auto conn = b.conn();
    orologio.fai(evento::StatoIce{conn, StatoIceDellaFinestra::Disconnessa});
    // Reports come at 1'000, 4'000 and so on, up to 16'000 for the offerer and 19'000 for the
    // answerer, so they fall between and after the restarts. The Altro before each Fallita makes
    // the failure arrive as a change again.
    for (std::uint64_t ms = 1'000; ms < caso.tetto_ms && b.stato().fase != Fase::Libera; ms += 3'000) {
      orologio.fino_a(ms);
      orologio.fai(evento::StatoIce{conn, StatoIceDellaFinestra::Altro});
      orologio.fai(evento::StatoIce{conn, StatoIceDellaFinestra::Fallita});
    }
    // Still in the call one millisecond before the bound and free at the bound: the repeated
    // reports have neither shortened nor prolonged the episode.
    orologio.fino_a(caso.tetto_ms - 1);
    EXPECT_NE(b.stato().fase, Fase::Libera) << orologio.righe();
    orologio.fino_a(caso.tetto_ms);
    EXPECT_EQ(b.stato().fase, Fase::Libera) << orologio.righe();
    EXPECT_EQ(b.stato().ultima_fine, UltimaFine::Guasto);
    EXPECT_THAT(orologio.righe(), ::testing::HasSubstr("«esito=durata passo=chiusura da=caduta»"));
  }
}

TEST(Riannodo, AConnectionEndsTheEpisodeAndItsTimerDoesNothing) {
  Banco b;
  b.chiamata_connessa();
  b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Disconnessa});
  // No timer is taken away in this step, so the old one can still expire and has to be ignored
  // then.
  EXPECT_THAT(b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Connessa}),
              ElementsAreArray({"«ice=connessa»", "vista 3 4 d0"}));
  EXPECT_THAT(b.scade(TipoDiSveglia::Riannodo), ElementsAreArray<std::string>({}));
}

TEST(Riannodo, ThePeersReconnectionOfferIsAppliedAndAnsweredAsARestart) {
  Banco b;
  b.risposta_connessa();
  // The letter picks the fingerprint: with 'A' the offer counts as a restart on the same
  // connection, while 'C' in the next test counts as a new one.
  auto nuova = offerta_di_prova(false, 'A', "uf2");
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Proposta, nuova)),
              ElementsAreArray({"«riannodo ricevuto»", "applica-offerta"}));
  // A second one while the first is applied waits, and only the newest is kept.
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'A', "uf3"))),
              ElementsAreArray({"«riannodo in-attesa»"}));
  // Takes the place of uf3, which is never applied.
  b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'A', "uf4")));
  EXPECT_THAT(b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true}), ElementsAreArray({"rispondi riannodo"}));
  // Sending the answer frees the way for the waiting offer, so the same step also takes up uf4 and
  // already records it as the remote description.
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
  // The first rebuild is completed here, on the new connection's numbers. With the exchange still
  // open, the next offer would be put to wait and the limit would not be reached.
  b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true});
  b.fai(evento::RispostaPronta{offerta_di_prova(false, 'B'), b.conn(), b.ultimo_op()});
  EXPECT_FALSE(b.stato().riannodo_in_corso);
  // A third fingerprint gets no second rebuild, just a trace line.
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'D', "uf3"))),
              ElementsAreArray({"«riannodo impronta-nuova oltre-tetto»"}));
}

TEST(Riannodo, AReconnectionOfferTheWindowCannotApplyGetsAFreshConnectionThreeTimes) {
  Banco b;
  b.risposta_connessa();
  for (int volta = 1; volta <= 3; ++volta) {
    b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'A', "uf" + std::to_string(volta + 1))));
    auto effetti = b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), false});
    // After a rebuild the same offer is applied on the fresh connection and answered, which closes
    // the exchange before the next turn. Connection and operation are read again because both
    // belong to the new attempt.
    if (effetti.front() == "«riannodo-inapplicabile connessione-nuova»") {
      EXPECT_THAT(effetti, Contains("costruisci"));
      b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true});
      b.fai(evento::RispostaPronta{offerta_di_prova(false, 'B'), b.conn(), b.ultimo_op()});
    }
  }
  b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'A', "uf9")));
  // The description to fall back on, copied before the failure. Past the limit the call goes back
  // to it and stays active.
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
  // Our offer is still unanswered, so the restart is put off; it goes out once the answer has been
  // applied.
  EXPECT_THAT(b.fai(evento::AlVerde{b.conn()}), ElementsAreArray({"«al-verde riannodo-diretto=rimandato»"}));
  b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'B')));
  EXPECT_THAT(b.fai(evento::RispostaApplicata{b.conn(), true}),
              ElementsAreArray({"«al-verde riannodo-diretto»", "offri riannodo"}));
  // An event for a connection other than the current one has no effect.
  EXPECT_THAT(b.fai(evento::AlVerde{b.conn() + 1}), ElementsAreArray<std::string>({}));
}

}  // namespace
}  // namespace qv::chiamata::prova
