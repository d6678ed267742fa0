// Endings: the final signal, the call-log outcome and the outcome line of every way out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "riduttore/banco.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::ElementsAreArray;

// prima brings the call to the moment before its end, and fine makes the ending step and returns
// that step's words. attesi stops at the outcome line and leaves out removed timers and the closed
// connection, which the Fine test strips before comparing.
struct CasoDiFine {
  std::string nome;
  std::function<void(Banco&)> prima;
  std::function<std::vector<std::string>(Banco&)> fine;
  std::vector<std::string> attesi;
  UltimaFine come;
};

// An outgoing call the peer's device "D1" accepted, not yet connected.
void accettata_non_connessa(Banco& b) {
  // Leaves out RispostaApplicata and StatoIce, so the call is accepted but has no connected time
  // to log.
  b.chiama();
  b.fai(evento::OffertaPronta{offerta_di_prova(), b.conn(), b.ultimo_op()});
  b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'B')));
  b.fai(b.dal_pari(SegnaleChiamata::Accettata, ""));
}

// An incoming call answered here, the answer delivered, not yet connected.
void risposta_non_connessa(Banco& b) {
  b.squilla();
  b.fai(evento::Rispondi{false});
  b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true});
  b.fai(evento::RispostaPronta{offerta_di_prova(false, 'B'), b.conn(), b.ultimo_op()});
  // The receipt number is in the effect of the step just made, and is read before fai replaces
  // that list. The second that passes with the receipt, 1'000 ms, must not turn up as a duration.
  auto con_ricevuta = std::ranges::find_if(
      b.effetti(), [](const auto& e) { return std::holds_alternative<effetto::SegnaleConRicevuta>(e); });
  b.fai(evento::RicevutaDelSegnale{std::get<effetto::SegnaleConRicevuta>(*con_ricevuta).ricevuta, true}, 1'000);
}

// The effects of an ending up to the outcome line, which is where every ending is told apart.
std::vector<std::string> fino_all_esito(std::vector<std::string> effetti) {
  auto esito = std::ranges::find_if(effetti, [](const auto& e) { return e.starts_with("«esito="); });
  // Without an outcome line the list comes back whole, so a step that did not end the call fails
  // the comparison with everything it did in view.
  if (esito != effetti.end()) effetti.erase(esito + 1, effetti.end());
  return effetti;
}

std::vector<CasoDiFine> casi_di_fine() {
  auto rifiuta = [](Banco& b) { return b.fai(evento::RifiutaChiamata{}); };
  auto riattacca = [](Banco& b) { return b.fai(evento::Riattacca{}); };
  return {
      {"rifiutata qui mentre squilla", [](Banco& b) { b.squilla(); }, rifiuta,
       {"rifiuto tutti -", "registro persa 0", "«esito=persa passo=rifiuto da=qui»"}, UltimaFine::DaQui},
      {"rifiutata qui da chi non ho mai scritto: nessun registro",
       [](Banco& b) {
         // The signal is changed before it is stepped. The refusal goes out as in the case above,
         // and the one difference in the expected words is that no registro line appears.
         auto e = b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova());
         e.gli_ho_scritto = false;
         b.fai(std::move(e));
       },
       rifiuta, {"rifiuto tutti -", "«esito=persa passo=rifiuto da=qui»"}, UltimaFine::DaQui},
      {"riattacco mentre chiamo", [](Banco& b) { b.chiama(); }, riattacca,
       {"chiusura tutti -", "registro senza-risposta 0", "«esito=senza-risposta passo=chiusura da=qui»"},
       UltimaFine::DaQui},
      {"riattacco dopo 65 s di chiamata",
       [](Banco& b) {
         b.chiamata_connessa();
         // Muto is used to let time pass: it does not end anything itself, and 65'000 ms after the
         // connection the hang-up logs 65.
         b.fai(evento::Muto{}, 65'000);
       },
       riattacca, {"chiusura tutti -", "registro durata 65", "«esito=durata passo=chiusura da=qui»"},
       UltimaFine::DaQui},
      {"nessuna risposta in 60 s", [](Banco& b) { b.chiama(); },
       [](Banco& b) { return b.scade(TipoDiSveglia::Uscita); },
       {"chiusura tutti -", "registro senza-risposta 0", "«esito=senza-risposta passo=chiusura da=tetto»"},
       UltimaFine::SenzaRisposta},
      {"squilla 60 s", [](Banco& b) { b.squilla(); }, [](Banco& b) { return b.scade(TipoDiSveglia::Squillo); },
       {"rifiuto tutti -", "registro persa 0", "«esito=persa passo=rifiuto da=tetto»"}, UltimaFine::SenzaRisposta},
      {"squilla 60 s con altri dispositivi: niente",
       [](Banco& b) {
         b.squilla();
         // Overrides the Nessuno that squilla fed. With Alcuni the timeout sends no refusal and
         // logs nothing, where the case above does both.
         b.fai(evento::AltriDispositivi{AltriDispositivi::Alcuni});
       },
       [](Banco& b) { return b.scade(TipoDiSveglia::Squillo); }, {"«esito=persa passo=niente da=tetto»"},
       UltimaFine::SenzaRisposta},
      {"voce mai connessa in 30 s",
       [](Banco& b) {
         b.squilla();
         // Answered, but the offer is not reported as applied, so no acceptance has gone out yet.
         // It is expected just before the close when the Risposta timer fires.
         b.fai(evento::Rispondi{false});
       },
       [](Banco& b) { return b.scade(TipoDiSveglia::Risposta); },
       {"«guasto=voce-mai-connessa»", "accettata solo:D1 -", "chiusura tutti -", "registro fallita",
        "«esito=fallita passo=chiusura da=guasto»"},
       UltimaFine::Guasto},
      {"il pari rifiuta la mia chiamata",
       [](Banco& b) { b.chiama(); },
       [](Banco& b) { return b.fai(b.dal_pari(SegnaleChiamata::Rifiuto, "", "D1")); },
       {"chiusura tranne:D1 rifiutato-altrove", "registro senza-risposta 0",
        "«esito=senza-risposta passo=rifiuto da=laggiu»"},
       UltimaFine::DaLaggiu},
      {"il pari riattacca",
       [](Banco& b) {
         b.chiamata_connessa();
         b.fai(evento::Muto{}, 3000);
       },
       [](Banco& b) { return b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "", "D1")); },
       {"registro durata 3", "«esito=durata passo=chiusura da=laggiu»"}, UltimaFine::DaLaggiu},
      {"risposto altrove dal lato di chi chiama è una chiusura come le altre",
       [](Banco& b) { b.chiama(); },
       [](Banco& b) { return b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "risposto-altrove", "D1")); },
       {"registro senza-risposta 0", "«esito=senza-risposta passo=chiusura da=laggiu»"}, UltimaFine::DaLaggiu},
      {"risposto altrove dal lato di chi riceve",
       [](Banco& b) { b.squilla(); },
       [](Banco& b) { return b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "risposto-altrove", "D1")); },
       {"«altrove=risposto»", "risposto-altrove", "«esito=nessuna passo=niente da=altrove»"},
       UltimaFine::RispostoAltrove},
      {"il pari mostra un altro certificato: la chiusura dice perché",
       [](Banco& b) {
         b.squilla();
         b.fai(evento::Rispondi{false});
         // Does not end the call by itself. It changes the payload of the later close from empty
         // to non-verificato, once ICE fails.
         b.fai(evento::PariNonVerificato{b.conn()});
       },
       [](Banco& b) { return b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Fallita}); },
       {"«guasto=ice-mai-connessa»", "accettata solo:D1 -", "chiusura tutti non-verificato", "registro fallita",
        "«esito=fallita passo=chiusura da=guasto»"},
       UltimaFine::Guasto},
      {"il pari non ha potuto verificarmi: fallita anche se qui pareva connessa, e niente in risposta",
       [](Banco& b) {
         b.chiamata_connessa();
         // Three seconds connected but with no media counters reported: the peer's word outweighs
         // them, and a failure is logged instead of 3 s.
         b.fai(evento::Muto{}, 3000);
       },
       [](Banco& b) { return b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "non-verificato", "D1")); },
       {"«guasto=pari-non-verificato-laggiu»", "registro fallita", "«esito=fallita passo=chiusura da=laggiu»"},
       UltimaFine::Guasto},
      {"il pari non ha potuto verificarmi dopo 16 s parlati: resta una chiamata parlata",
       [](Banco& b) {
         b.chiamata_connessa();
         // Counters above zero in both directions make this a call that talked, so the same word
         // from the peer leaves durata 16 in the log, though ultima_fine is still Guasto.
         b.fai(evento::Misure{b.conn(), 40, 40});
         b.fai(evento::Muto{}, 16'000);
       },
       [](Banco& b) { return b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "non-verificato", "D1")); },
       {"«guasto=pari-non-verificato-laggiu»", "registro durata 16", "«esito=durata passo=chiusura da=laggiu»"},
       UltimaFine::Guasto},
      {"riattacco dopo la risposta, prima della connessione: nessuna durata",
       [](Banco& b) {
         accettata_non_connessa(b);
         // 1.5 s after the acceptance would give durata 1 if time were counted from there; with no
         // connection a failure is logged.
         b.fai(evento::Muto{}, 1'500);
       },
       riattacca, {"chiusura tutti -", "registro fallita", "«esito=fallita passo=chiusura da=qui»"}, UltimaFine::DaQui},
      {"il pari riattacca dopo la mia risposta, prima della connessione: nessuna durata", risposta_non_connessa,
       [](Banco& b) { return b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "", "D1")); },
       {"registro fallita", "«esito=fallita passo=chiusura da=laggiu»"}, UltimaFine::DaLaggiu},
      {"la connessione nuova di una chiamata parlata non si connette: resta parlata",
       [](Banco& b) {
         b.risposta_connessa();
         // The letter C names another certificate, so this offer asks for a new connection instead
         // of an ICE restart. Its 5'000 ms are the whole length of the talk: durata 5 survives the
         // failure of the new connection.
         b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'C', "uf2")), 5'000);
         b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true});
         b.fai(evento::RispostaPronta{offerta_di_prova(false, 'B'), b.conn(), b.ultimo_op()});
       },
       [](Banco& b) { return b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Fallita}); },
       {"«guasto=ice-mai-connessa»", "chiusura tutti -", "registro durata 5", "«esito=durata passo=chiusura da=guasto»"},
       UltimaFine::Guasto},
      {"il pari chiude la connessione e la sua parola non viene: ha riattaccato",
       [](Banco& b) {
         b.chiamata_connessa();
         // The peer's closing starts a wait of 1000 ms, which scade lets run out: 7'000 + 1000
         // gives durata 8.
         b.fai(evento::ChiusaDalPari{b.conn()}, 7'000);
       },
       [](Banco& b) { return b.scade(TipoDiSveglia::ChiusaDalPari); },
       {"registro durata 8", "«esito=durata passo=chiusura da=laggiu»"}, UltimaFine::DaLaggiu},
      {"il pari chiude la connessione e poi dice che ha riattaccato",
       [](Banco& b) {
         b.risposta_connessa();
         // The peer's word comes 200 ms into the wait and ends the call at once: 7200 ms is logged
         // as 7 whole seconds.
         b.fai(evento::ChiusaDalPari{b.conn()}, 7'000);
       },
       [](Banco& b) { return b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "", "D1"), 200); },
       {"registro durata 7", "«esito=durata passo=chiusura da=laggiu»"}, UltimaFine::DaLaggiu},
      {"chiusa dall'account", [](Banco& b) { b.chiama(); },
       [](Banco& b) { return b.fai(evento::ChiusuraDallAccount{}); }, {"«esito=nessuna passo=niente da=account»"},
       UltimaFine::DaQui},
  };
}

// Whether the call ended had never connected, as the window tells a call that never began from one
// that broke off or was hung up: a failure before the call connected, or an answered call ended at
// either side before it did, the peer's giving up included (its word is a plain close); never a call
// that connected, nor one that only rang; the peer's word that it never proved us counts only for a
// call that never talked.
TEST(FineMaiConnessa, OnlyACallThatEndedBeforeItConnected) {
  struct Caso {
    std::string nome;
    std::function<void(Banco&)> fino_alla_fine;
    bool mai_connessa;
    bool non_verificata = false;
  };
  // The first case is played again after the loop and must stay one that ends with mai_connessa
  // true.
  const std::vector<Caso> casi = {
      {"voce mai connessa in 30 s",
       [](Banco& b) {
         b.squilla();
         b.fai(evento::Rispondi{false});
         b.scade(TipoDiSveglia::Risposta);
       },
       true},
      {"connessa, poi il pari riattacca",
       [](Banco& b) {
         b.chiamata_connessa();
         b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "", "D1"));
       },
       false},
      {"connessa, poi la connessione manca",
       [](Banco& b) {
         b.chiamata_connessa();
         // A connected call is ended by this at once, whereas ICE failing after a connection only
         // arms a timer.
         b.fai(evento::ConnessioneMancata{b.stato().conn.value_or(0)});
       },
       false},
      {"il pari mostra un altro certificato",
       [](Banco& b) {
         b.squilla();
         b.fai(evento::Rispondi{false});
         b.fai(evento::PariNonVerificato{b.conn()});
         b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Fallita});
       },
       true, true},
      {"connessa qui, ma il pari non ha potuto verificarmi",
       [](Banco& b) {
         b.chiamata_connessa();
         b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "non-verificato", "D1"));
       },
       true, true},
      {"parlata, poi il pari non ha potuto verificarmi",
       [](Banco& b) {
         b.chiamata_connessa();
         // This line is the whole difference from the case above: counters that show media keep
         // mai_connessa false, while the peer's word still sets non_verificata.
         b.fai(evento::Misure{b.conn(), 40, 40});
         b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "non-verificato", "D1"));
       },
       false, true},
      {"parlata, poi una connessione nuova che non si connette",
       [](Banco& b) {
         b.risposta_connessa();
         b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'C', "uf2")));
         // The new connection fails before its offer is even applied. The flag looks at the whole
         // call, which did connect once.
         b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Fallita});
       },
       false},
      {"un altro certificato per una connessione d'altri",
       [](Banco& b) {
         b.squilla();
         b.fai(evento::Rispondi{false});
         // Another connection's number, so it is ignored: the call still ends as never connected,
         // but not as unverified.
         b.fai(evento::PariNonVerificato{b.conn() + 1});
         b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Fallita});
       },
       true, false},
      {"riattacco mentre chiamo", [](Banco& b) {
         b.chiama();
         b.fai(evento::Riattacca{});
       },
       false},
      {"il pari riattacca mentre squilla",
       [](Banco& b) {
         b.squilla();
         b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "", "D1"));
       },
       false},
      {"accettata, poi il pari chiude prima della connessione",
       [](Banco& b) {
         accettata_non_connessa(b);
         b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "", "D1"));
       },
       true},
      {"accettata, poi riattacco prima della connessione",
       [](Banco& b) {
         accettata_non_connessa(b);
         b.fai(evento::Riattacca{});
       },
       true},
      {"risposta, poi il pari riattacca prima della connessione",
       [](Banco& b) {
         risposta_non_connessa(b);
         b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "", "D1"));
       },
       true},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    Banco b;
    caso.fino_alla_fine(b);
    // The flags speak of a call that is over, so they are worth reading only once the phase is
    // free; a case that fails here stops the ones after it as well.
    ASSERT_EQ(b.stato().fase, Fase::Libera);
    EXPECT_EQ(b.stato().ultima_mai_connessa, caso.mai_connessa);
    EXPECT_EQ(b.vista_attuale().ultima_mai_connessa, caso.mai_connessa);
    EXPECT_EQ(b.vista_attuale().ultima_non_verificata, caso.non_verificata);
  }
  // The next call starts from that word, kept until it ends.
  Banco b;
  casi[0].fino_alla_fine(b);
  b.chiama();
  EXPECT_TRUE(b.vista_attuale().ultima_mai_connessa);
}

// The peer's close ends the call only when no new connection or restart is being agreed, which
// the peer may be making it for, and only the call's own connection's.
TEST(FineChiusaDalPari, OnlyTheCurrentConnectionWithNothingBeingAgreed) {
  struct Caso {
    std::string nome;
    std::function<void(Banco&)> prima;
    std::uint64_t piu = 0;  // added to the connection's number
    std::vector<std::string> attesi;
  };
  const std::vector<Caso> casi = {
      {"in chiamata", [](Banco& b) { b.chiamata_connessa(); }, 0, {"«chiusa-dal-pari»", "sveglia 1000"}},
      {"un'altra connessione", [](Banco& b) { b.chiamata_connessa(); }, 1, {}},
      {"mentre riavvio ICE",
       [](Banco& b) {
         b.chiamata_connessa();
         b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Disconnessa});
         b.scade(TipoDiSveglia::Riannodo);
         // Our restart offer is out and unanswered, which is what makes a negotiation run when the
         // close arrives.
         b.fai(evento::OffertaPronta{offerta_di_prova(false, 'A', "uf2"), b.conn(), b.ultimo_op()});
       },
       0, {"«chiusa-dal-pari durante-una-negoziazione»"}},
      {"mentre squilla", [](Banco& b) { b.squilla(); }, 0, {}},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    Banco b;
    caso.prima(b);
    EXPECT_THAT(b.fai(evento::ChiusaDalPari{b.conn() + caso.piu}), ElementsAreArray(caso.attesi));
    EXPECT_NE(b.stato().fase, Fase::Libera);
  }
}

// The peer's restart of ICE on the call's connection: its offer, then our answer to it.
void begin_its_restart(Banco& b, std::string_view ufrag = "uf2") {
  // The same letter A as the opening offer with a new ufrag: a restart on the same connection, not
  // a new one.
  b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'A', ufrag)), 100);
}
void end_its_negotiation(Banco& b) {
  // Number and op are read when the step runs, so the same function finishes whichever negotiation
  // is current, the restart or the new connection after it.
  b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true}, 100);
  b.fai(evento::RispostaPronta{offerta_di_prova(false, 'B', "uf9"), b.conn(), b.ultimo_op()}, 100);
}

// The peer's close against a negotiation on the same connection, in every order: a close heard
// while one runs is weighed once it is agreed, a wait that ends while one runs waits for it in turn,
// and a close of a connection since replaced ends nothing. `finita` is the step after which the
// call is over, the peer taken to have hung up; none, the call goes on with nothing left pending.
TEST(FineChiusaDalPari, InEveryOrderWithANegotiationTheCloseEndsTheCallOnceTheConnectionIsStill) {
  using Passo = std::function<void(Banco&)>;
  const Passo chiude = [](Banco& b) { b.fai(evento::ChiusaDalPari{b.conn()}, 100); };
  // scade reports a failure when no such timer is armed, so putting this step in a list also
  // claims that the wait is running at that point.
  const Passo attesa_finita = [](Banco& b) { b.scade(TipoDiSveglia::ChiusaDalPari); };
  // A lambda is needed because std::function cannot call begin_its_restart with its default ufrag;
  // end_its_negotiation has no defaults and fits as it is.
  const Passo inizia = [](Banco& b) { begin_its_restart(b); };
  const Passo finisce = end_its_negotiation;
  // Its offer naming another certificate while its restart runs: taken once that is agreed, as a
  // connection of its own.
  const Passo connessione_nuova = [](Banco& b) {
    b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'C', "uf3")), 100);
  };
  struct Caso {
    std::string nome;
    std::vector<Passo> passi;
    std::optional<std::size_t> finita;
  };
  // finita counts steps from 0. In the case ending at 4, the wait that runs out at step 2 finds
  // the restart still going and ends nothing; step 3 agrees it, a new wait begins, and its end at
  // step 4 is taken as the hang-up.
  const std::vector<Caso> casi = {
      {"prima di ogni negoziazione", {chiude, attesa_finita}, 1},
      {"dopo una negoziazione", {inizia, finisce, chiude, attesa_finita}, 3},
      {"durante una negoziazione", {inizia, chiude, finisce, attesa_finita}, 3},
      {"prima di una negoziazione finita entro l'attesa", {chiude, inizia, finisce, attesa_finita}, 3},
      {"prima di una negoziazione ancora in corso quando l'attesa finisce",
       {chiude, inizia, attesa_finita, finisce, attesa_finita}, 4},
      {"durante una negoziazione seguita da una connessione nuova",
       {inizia, chiude, connessione_nuova, finisce, finisce}, std::nullopt},
      {"prima di una connessione nuova", {chiude, connessione_nuova, attesa_finita, finisce}, std::nullopt},
  };
  // A lambda of its own, so that a failed ASSERT leaves this one case and the loop below still
  // plays the others.
  const auto gioca = [](const Caso& caso) {
    Banco b;
    b.risposta_connessa();
    for (std::size_t i = 0; i < caso.passi.size(); ++i) {
      SCOPED_TRACE("passo " + std::to_string(i));
      caso.passi[i](b);
      // False before the step named, true from it on, and false throughout when none is named. The
      // comparison below so catches an end that comes too early as well as one that does not come.
      const bool finita = caso.finita && i >= *caso.finita;
      ASSERT_EQ(b.stato().fase == Fase::Libera, finita);
      if (caso.finita && i == *caso.finita) {
        EXPECT_THAT(descrivi(b.effetti()), ::testing::Contains("«esito=durata passo=chiusura da=laggiu»"));
      }
    }
    // A call that goes on must keep neither the pending mark nor the wait's timer, or an old
    // connection's close could still end it later.
    if (caso.finita) return;
    EXPECT_FALSE(b.stato().chiusa_in_sospeso);
    EXPECT_EQ(std::ranges::find(b.stato().sveglie, TipoDiSveglia::ChiusaDalPari, &Sveglia::tipo), b.stato().sveglie.end());
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    gioca(caso);
  }
}

class Fine : public ::testing::TestWithParam<CasoDiFine> {};

// Removed timers are taken out before comparing, as their number depends on what happened to be
// armed; the check for an empty timer list covers them instead. fino_all_esito works on its own
// copy, so the last effect, the resting view, can still be read from effetti.
TEST_P(Fine, SignalsLogsAndReturnsToFree) {
  const auto& caso = GetParam();
  Banco b;
  caso.prima(b);
  auto effetti = caso.fine(b);
  std::vector<std::string> senza_tolte;
  for (auto& e : fino_all_esito(effetti))
    if (e != "sveglia-tolta" && e != "chiudi-connessione") senza_tolte.push_back(e);
  EXPECT_THAT(senza_tolte, ElementsAreArray(caso.attesi));
  EXPECT_EQ(b.stato().fase, Fase::Libera);
  EXPECT_EQ(b.stato().ultima_fine, caso.come);
  EXPECT_TRUE(b.stato().sveglie.empty());
  EXPECT_EQ(effetti.back(), "vista 0 0");
}

INSTANTIATE_TEST_SUITE_P(Casi, Fine, ::testing::ValuesIn(casi_di_fine()), [](const auto& parametro) {
  // gtest takes letters, digits and underscores in these names: "squilla 60 s" becomes
  // squilla_60_s. Two titles that differ only in other characters would collide. The cast is
  // needed because isalnum is undefined for negative char values, which the bytes of accented
  // letters can have.
  std::string nome;
  for (char c : parametro.param.nome) nome.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return nome;
});

TEST(FineGrazia, AOnlyHereRefusalFromTheLastRingingDeviceEndsAfter5Seconds) {
  Banco b;
  b.chiama();
  b.fai(b.dal_pari(SegnaleChiamata::Risposta, "x", "D2"));  // D2 is alive
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Rifiuto, "solo-qui", "D1")),
              ElementsAreArray({"«rifiuto-altro-dispositivo»"}));
  // Now no device heard from is left, so the 5000 ms grace starts in place of an ending. The close
  // that follows it leaves out D2, the device that refused last.
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Rifiuto, "solo-qui", "D2")),
              ElementsAreArray({"«rifiuto-solo-qui grazia»", "sveglia 5000"}));
  auto fine = fino_all_esito(b.scade(TipoDiSveglia::Grazia));
  EXPECT_THAT(fine, ElementsAreArray({"chiusura tranne:D2 -", "registro senza-risposta 0",
                                      "«esito=senza-risposta passo=rifiuto da=grazia»"}));
}

TEST(FineGrazia, AnAcceptanceInTheGraceKeepsTheCall) {
  Banco b;
  b.chiama();
  // D1 is the only device heard from, so its refusal starts the grace at once. The timer is still
  // armed after D2 accepts, as scade would otherwise report a failure, and firing it does nothing.
  b.fai(b.dal_pari(SegnaleChiamata::Rifiuto, "solo-qui", "D1"));
  b.fai(b.dal_pari(SegnaleChiamata::Accettata, "", "D2"));
  EXPECT_THAT(b.scade(TipoDiSveglia::Grazia), ElementsAreArray<std::string>({}));
  EXPECT_EQ(b.stato().fase, Fase::Attiva);
}

TEST(FineSeq, NumbersKeepGrowingAcrossCalls) {
  Banco b;
  b.chiama();
  auto prima = b.stato().seq;
  auto generazione = b.stato().generazione_chiamata;
  b.fai(evento::Riattacca{});
  b.chiama();
  // Only growth is checked, since how far the first call moved seq is not fixed here; the call
  // generation moves by exactly one.
  EXPECT_GT(b.stato().seq, prima);
  EXPECT_EQ(b.stato().generazione_chiamata, generazione + 1);
  EXPECT_TRUE(b.stato().server_ice);
}

}  // namespace
}  // namespace qv::chiamata::prova
