// The pairs' negotiation: crossing offers, candidates held until they may flow, the cap on
// remote candidates, and the member's device pinned by its first signal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "maglia/banco_maglia.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Bruno joined: this device offers to him and its offer went out.
BancoMaglia offerta_a_bruno(const std::string& mia) {
  BancoMaglia b;
  b.apri();
  b.entra_il_membro(kBruno);
  // Connection and op are read after the join, which sets both; the event must quote them to be
  // matched with the offer that was asked for.
  b.fai(evento_maglia::OffertaPronta{mia, b.conn(kBruno), b.ultimo_op()});
  return b;
}

TEST(IncrocioDelleOfferte, TheGreaterOriginLineKeepsItsOffer) {
  struct Caso {
    std::string nome;
    std::string mia;
    std::string sua;
    bool tengo;
  };
  // The o= lines are compared as text, not as numbers: "9" beats "10" because '9' comes after '1',
  // and "1" loses to "12" because the space after the 1 comes before '2'. When the lines are
  // equal, or there is none, the whole text decides, so "zz" beats "aa". As each side runs the
  // same rule with the two texts swapped, two different offers leave exactly one standing.
  const std::vector<Caso> casi = {
      {"la mia o= e maggiore", offerta_con_o("9"), offerta_con_o("10"), true},
      {"la sua o= e maggiore", offerta_con_o("10"), offerta_con_o("9"), false},
      {"prefisso piu corto e minore", offerta_con_o("1"), offerta_con_o("12"), false},
      {"o= uguali: decide il testo intero", offerta_con_o("5", "zz"), offerta_con_o("5", "aa"), true},
      {"o= uguali, testo minore", offerta_con_o("5", "aa"), offerta_con_o("5", "zz"), false},
      {"testi uguali: tengo", offerta_con_o("5"), offerta_con_o("5"), true},
      {"senza riga o= vale il testo intero", "v=0\r\nzzz", "v=0\r\naaa", true},
      {"righe finite da LF soltanto", "v=0\no=- 7 2 IN\n", "v=0\no=- 6 2 IN\n", true},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    auto b = offerta_a_bruno(caso.mia);
    // Copied now, because giving way closes this connection and the check at the end needs the old
    // number.
    const auto conn = b.conn(kBruno);
    const auto effetti = b.fai(b.dal_membro(kBruno, SegnaleChiamata::Proposta, caso.sua));
    if (caso.tengo) {
      // Keeping means ignoring the peer's offer: one log line, with nothing applied and nothing
      // sent. This device goes on waiting for the answer to its own.
      EXPECT_THAT(effetti, ElementsAre("«gruppo coppia=1 incrocio=tiene»"));
      EXPECT_TRUE(b.coppia(kBruno).offre);
      continue;
    }
    // Giving way starts the pair over: its timer is stopped, its connection closed and a new
    // authorisation asked for. No new connection is built in this step; that waits for the grant
    // below.
    EXPECT_THAT(effetti, ElementsAre("«gruppo coppia=1 incrocio=cede»", "sveglia-tolta", "chiudi-connessione",
                                     "autorizza?", "vista 2 3 d1"));
    EXPECT_FALSE(b.coppia(kBruno).offre);
    // The new connection applies the peer's offer and answers it.
    const auto costruita = b.concedi();
    EXPECT_THAT(costruita, Contains("applica-offerta"));
    EXPECT_THAT(costruita, Not(Contains("offri")));
    // A new number shows the old connection was not reused, so late events that quote the old one
    // can be told apart.
    EXPECT_NE(b.conn(kBruno), conn);
  }
}

TEST(IncrocioDelleOfferte, WithoutALocalOfferThisDeviceGivesWay) {
  BancoMaglia b;
  b.apri();
  b.entra_il_membro(kBruno);
  // The pair has been asked for an offer, but no OffertaPronta has come, so there is no text of
  // ours to compare and even a low o= line wins.
  EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Proposta, offerta_con_o("1"))),
              Contains("«gruppo coppia=1 incrocio=cede»"));
}

TEST(IncrocioDelleOfferte, AfterAFirstConnectionAnOfferIsARestart) {
  BancoMaglia b;
  b.apri();
  b.membro_connesso(kBruno);
  // The connection was made with the default "uf1" on the member's side; "uf9" is the change that
  // makes this a new ICE session. The crossing rule is left out here, and the offer goes to the
  // existing connection without a new authorisation.
  const auto effetti = b.fai(b.dal_membro(kBruno, SegnaleChiamata::Proposta, offerta_con_o("300", "uf9")));
  EXPECT_THAT(effetti, ElementsAre("«gruppo coppia=1 riannodo ricevuto»", "applica-offerta"));
  b.fai(evento_maglia::OffertaApplicata{b.conn(kBruno), b.ultimo_op(), true});
  // Both texts name their credentials and share none: a new ICE session.
  EXPECT_THAT(b.effetti_descritti(), Contains("rispondi riannodo"));
}

TEST(CandidatiDellaCoppia, RemoteCandidatesWaitForTheRemoteDescription) {
  BancoMaglia b;
  b.apri();
  // No join notice came first: the offer alone is enough to create the pair and raise its request.
  // Until the grant there is no connection, so the offer itself has to be held along with the
  // candidates.
  b.fai(b.dal_membro(kBruno, SegnaleChiamata::Proposta, offerta_con_o("1")));
  b.fai(b.dal_membro(kBruno, SegnaleChiamata::Candidato, "c1"));
  b.fai(b.dal_membro(kBruno, SegnaleChiamata::Candidato, "c2"));
  const auto costruita = b.concedi();
  EXPECT_THAT(costruita, Contains("applica-offerta"));
  EXPECT_THAT(costruita, Not(Contains("candidato c1")));
  const auto applicata = b.fai(evento_maglia::OffertaApplicata{b.conn(kBruno), b.ultimo_op(), true});
  // Held candidates are released in order of arrival and before the answer is asked for. From then
  // on, as c3 shows, they pass straight through.
  EXPECT_THAT(applicata, ElementsAre("candidato c1", "candidato c2", "rispondi"));
  EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Candidato, "c3")), ElementsAre("candidato c3"));
}

TEST(CandidatiDellaCoppia, LocalCandidatesFollowTheOffer) {
  BancoMaglia b;
  b.apri();
  b.entra_il_membro(kBruno);
  const auto conn = b.conn(kBruno);
  // The candidate is produced before the offer's text is ready. Sent at once it would reach the
  // member ahead of the offer it belongs to, so it is held and follows right after it.
  EXPECT_THAT(b.fai(evento_maglia::CandidatoLocale{"l1", conn}), IsEmpty());
  EXPECT_THAT(b.fai(evento_maglia::OffertaPronta{offerta_con_o("1"), conn, b.ultimo_op()}),
              ElementsAre("a bruno proposta sdp", "a bruno candidato l1"));
  EXPECT_THAT(b.fai(evento_maglia::CandidatoLocale{"l2", conn}), ElementsAre("a bruno candidato l2"));
}

TEST(CandidatiDellaCoppia, TheSixtyFifthRemoteCandidateIsDroppedAndLoggedOnce) {
  BancoMaglia b;
  b.apri();
  b.membro_connesso(kBruno);
  // The descriptions used to connect carry no candidates, so the count starts from zero here:
  // these 63 and c64 fill the cap, c65 is the first one over and is logged, c66 is dropped in
  // silence.
  for (int i = 1; i <= 63; ++i) b.fai(b.dal_membro(kBruno, SegnaleChiamata::Candidato, "c"));
  EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Candidato, "c64")), ElementsAre("candidato c64"));
  EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Candidato, "c65")),
              ElementsAre("«gruppo coppia=1 candidati-remoti=oltre-il-tetto»"));
  EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Candidato, "c66")), IsEmpty());
}

// The member comes back again and again, each time offering 64 candidates in its description and
// 64 trickled after it: by restarts on its pair, or by leaving the call and joining it again (a new
// pair, Carla keeping the call going meanwhile). The window is handed 64 of its addresses in the
// whole call, and each pair that meets the cap logs it once.
TEST(CandidatiDellaCoppia, TheCapOfSixtyFourRemoteCandidatesHoldsForTheMemberInTheWholeCall) {
  struct CasoDelTetto {
    std::string nome;
    bool esce_e_rientra;
    int volte;
    int detto;
  };
  const std::vector<CasoDelTetto> casi = {
      {"sei riannodi sulla stessa coppia", false, 6, 1},
      {"esce e rientra dieci volte", true, 10, 10},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    BancoMaglia b;
    b.apri();
    b.membro_connesso(kCarla);
    b.membro_connesso(kBruno);
    // A set of distinct texts, fed by both ways a candidate can reach the window: on its own, or
    // inside an offer's description. Counting only one of them would miss a cap that the other
    // slips past.
    std::set<std::string> visti;
    int detto = 0;
    // Must run right after the step it looks at, because b.effetti() holds the last step only,
    // whereas the lines passed in may cover several steps of concedi. The raw effects are needed
    // since the described lines leave out the description's text.
    const auto guarda = [&](const std::vector<std::string>& descritti) {
      detto += static_cast<int>(std::ranges::count_if(
          descritti, [](const auto& riga) { return riga.ends_with("candidati-remoti=oltre-il-tetto»"); }));
      for (const auto& e : b.effetti()) {
        const auto* media = std::get_if<effetto_maglia::Media>(&e);
        if (media == nullptr) continue;
        if (const auto* c = std::get_if<effetto::AggiungiCandidato>(&media->effetto)) visti.insert(c->candidato);
        if (const auto* o = std::get_if<effetto::ApplicaOfferta>(&media->effetto)) {
          std::istringstream testo(o->sdp);
          for (std::string riga; std::getline(testo, riga);)
            if (riga.starts_with("a=candidate:")) visti.insert(riga);
        }
      }
    };
    const auto passo = [&](EventoDellaMaglia evento) { guarda(b.fai(std::move(evento))); };
    for (int volta = 1; volta <= caso.volte; ++volta) {
      // Bruno's hang-up ends his pair but not the call, as Carla is still connected. The offer
      // below then opens a new pair for him.
      if (caso.esce_e_rientra) passo(b.dal_membro(kBruno, SegnaleChiamata::Chiusura, ""));
      // The ufrag differs each round, starting from "uf2" since the first connection used "uf1",
      // so on the same pair each offer is a true restart.
      auto offerta = offerta_con_o(std::to_string(300 + volta), fmt::format("uf{}", volta + 1));
      // Round and index make each candidate unique, as in "1-0" or "2-63", so the set can't hide a
      // repeat. With the 64 trickled below, a round offers 128: 768 over six restarts, 1280 over
      // ten rejoins.
      for (int i = 0; i < 64; ++i)
        offerta += fmt::format("a=candidate:{}-{} 1 udp 1 198.51.100.{} 9 typ host\r\n", volta, i, i);
      passo(b.dal_membro(kBruno, SegnaleChiamata::Proposta, offerta));
      // Only a rejoin needs this: a new pair has to be authorised before its connection exists,
      // while a restart goes on under the pair's first grant.
      if (caso.esce_e_rientra) guarda(b.concedi());
      passo(evento_maglia::OffertaApplicata{b.conn(kBruno), b.ultimo_op(), true});
      passo(evento_maglia::RispostaPronta{offerta_con_o("200", "ufb"), b.conn(kBruno), b.ultimo_op()});
      for (int i = 0; i < 64; ++i) passo(b.dal_membro(kBruno, SegnaleChiamata::Candidato, fmt::format("r{}-{}", volta, i)));
    }
    // Each rejoin was a pair of its own.
    EXPECT_EQ(b.coppia(kBruno).numero, caso.esce_e_rientra ? 2u + caso.volte : 2u);
    // The first round's offer already uses up all 64, so later rounds add nothing, even on a new
    // pair. The count thus belongs to the member, while the log line belongs to the pair: 10 lines
    // for ten rejoined pairs, 1 for six restarts.
    EXPECT_EQ(visti.size(), 64u);
    EXPECT_EQ(detto, caso.detto);
  }
}

TEST(DispositivoDelMembro, TheFirstDeviceIsPinnedAndOthersAreRefused) {
  auto rosa = rosa_di_prova();
  // Both devices are in the roster, so a refusal of B2 can come only from the pin and not from the
  // roster check.
  rosa.dispositivi["kb"] = {"B1", "B2"};
  BancoMaglia b;
  b.apri();
  // Joined by hand and not with entra_il_membro, which would grant the default roster, where B2 is
  // missing.
  b.fai(b.avviso(kBruno, TipoDiAvviso::Entrato));
  b.concedi(rosa);
  const auto conn = b.conn(kBruno);
  b.fai(evento_maglia::OffertaPronta{offerta_con_o("1"), conn, b.ultimo_op()});
  b.fai(b.dal_membro(kBruno, SegnaleChiamata::Risposta, offerta_con_o("2"), "B1"));
  EXPECT_EQ(b.coppia(kBruno).dispositivo, "B1");
  EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Candidato, "c", "B2")),
              ElementsAre("«gruppo coppia=1 passo-altro-dispositivo»"));
  // Even a hang-up is refused: one device of the member can't end the pair that another of his
  // devices holds.
  EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Chiusura, "", "B2")),
              ElementsAre("«gruppo coppia=1 passo-altro-dispositivo»"));
  // Signals to the member now name its device.
  EXPECT_THAT(b.fai(evento_maglia::CandidatoLocale{"l1", conn}), ElementsAre("a bruno:B1 candidato l1"));
}

TEST(SegnaliDelMembro, SignalsOutsideTheCallChangeNothingInAnyPhase) {
  struct Fase {
    std::string nome;
    std::function<void(BancoMaglia&)> prima;
  };
  const std::vector<Fase> fasi = {
      {"libera", [](BancoMaglia&) {}},
      {"squilla",
       [](BancoMaglia& b) {
         b.squilla();
         b.concedi();
       }},
      {"in chiamata",
       [](BancoMaglia& b) {
         b.apri();
         b.membro_connesso(kBruno);
       }},
  };
  // Each entry spoils one field of a signal that is otherwise right, so a drop can be traced to
  // that field alone.
  struct Guasto {
    std::string nome;
    std::function<void(evento_maglia::SegnaleDelMembro&)> guasta;
    bool anche_in_chiamata;  // dropped even while in call
  };
  const std::vector<Guasto> guasti = {
      {"intatto", [](auto&) {}, false},
      {"non di gruppo", [](auto& e) { e.di_gruppo = false; }, true},
      {"altro gruppo", [](auto& e) { e.group_id = "altro"; }, true},
      {"senza gruppo", [](auto& e) { e.group_id.reset(); }, true},
      {"vecchia chiamata", [](auto& e) { e.call_id = "chiamata-0"; }, true},
      {"senza nome", [](auto& e) { e.membro.reset(); }, true},
  };
  for (const auto& fase : fasi) {
    for (const auto& guasto : guasti) {
      // In a call the intact signal is valid and would have effects, so that one pair is left out.
      // The remaining 17 combinations of phase and fault, with 7 signal types each, make 119
      // steps.
      if (fase.nome == "in chiamata" && !guasto.anche_in_chiamata) continue;
      SCOPED_TRACE(fase.nome + ", " + guasto.nome);
      BancoMaglia b;
      fase.prima(b);
      for (auto tipo : {SegnaleChiamata::Proposta, SegnaleChiamata::Risposta, SegnaleChiamata::Candidato,
                        SegnaleChiamata::Rifiuto, SegnaleChiamata::Chiusura, SegnaleChiamata::Accettata,
                        SegnaleChiamata::Schermo}) {
        auto e = b.dal_membro(kBruno, tipo, offerta_con_o("9"));
        guasto.guasta(e);
        const auto prima = b.stato();
        // No effect at all, not even a log line, unlike a signal from a device outside the roster,
        // which is logged.
        EXPECT_THAT(b.fai(e), IsEmpty());
        EXPECT_EQ(b.stato(), prima);
      }
    }
  }
}

TEST(SegnaliDelMembro, AnAnswerWithoutAnOfferIsExtra) {
  BancoMaglia b;
  b.apri();
  b.membro_connesso(kBruno);
  // The offer was already answered inside membro_connesso, so none is open; the second answer is
  // logged and not handed to the connection.
  EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Risposta, offerta_con_o("3"))),
              ElementsAre("«gruppo coppia=1 risposta-in-piu»"));
}

}  // namespace
}  // namespace qv::chiamata::prova
