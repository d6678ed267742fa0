// Screen share in a group call: this device's share and its renegotiation, the members'
// screens, implausible numbers, media section ids at their bound, and crossing screen offers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "maglia/banco_maglia.hpp"
#include "qv/chiamata/schermo/messaggio_schermo.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using T = TipoDiSvegliaDellaMaglia;

BancoMaglia con_bruno_connesso() {
  BancoMaglia b;
  // Without this the window counts as unable to handle screens, and a request to share is refused
  // with perche=app.
  b.fai(evento_maglia::SoVedereLoSchermo{true});
  b.apri();
  b.membro_connesso(kBruno);
  return b;
}

// Writes a member's message with the real writer, so the tests send the format the reader expects.
// The three arguments are optional because a message may leave any of them out.
std::string schermo(std::optional<bool> su, std::optional<std::uint64_t> seq, std::optional<std::string> mid = "s1") {
  MessaggioSchermo m;
  m.su = su;
  m.seq = seq;
  m.mid = std::move(mid);
  return scrivi_messaggio_schermo(m);
}

// This device shares and has asked the window to add the screen to Bruno's connection.
BancoMaglia condivido() {
  auto b = con_bruno_connesso();
  // The order is fixed: the request comes first, then the window's word that the screen was
  // captured. The share then gets number 1, and the operation just asked for is the one
  // OffertaSchermoPronta must quote.
  b.fai(evento_maglia::CondividiSchermo{false, false});
  b.fai(evento_maglia::SchermoPronto{});
  return b;
}

TEST(SchermoDellaMaglia, SharingOffersTheScreenAndTheAnswerNegotiatesIt) {
  auto b = con_bruno_connesso();
  // The request alone raises the veil and asks for the screen. Bruno hears nothing until the
  // capture has succeeded.
  EXPECT_THAT(b.fai(evento_maglia::CondividiSchermo{true, false}),
              ElementsAre("velo on", "chiedi-schermo audio", "«gruppo schermo chiede»", "vista 2 4"));
  // A second request while the first is waiting is swallowed, so the user is not asked twice.
  EXPECT_THAT(b.fai(evento_maglia::CondividiSchermo{true, false}), IsEmpty());
  EXPECT_THAT(b.fai(evento_maglia::SchermoPronto{}),
              ElementsAre("«gruppo schermo mio=comincia seq=1»", "«gruppo coppia=1 schermo rinegozia verso=mio»",
                          "aggiungi-schermo", "vista 2 4"));
  const auto conn = b.conn(kBruno);
  const auto offerta = b.fai(evento_maglia::OffertaSchermoPronta{offerta_con_o("5"), "m1", conn, b.ultimo_op()});
  // In the raw string \r\n stays as backslash and letter, which is how JSON escapes the line ends
  // of the offer. The 10000 ms wait for the answer is armed before the message leaves.
  EXPECT_THAT(offerta, ElementsAre("sveglia 10000",
                                   R"(a bruno:B1 schermo {"v":1,"su":true,"seq":1,"mid":"m1","neg":1,"offerta":"v=0\r\no=- 5 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=ice-ufrag:uf1\r\n"})",
                                   "vista 2 4"));
  MessaggioSchermo risposta;
  // The answer must quote the number of the offer it belongs to, here neg 1. One that matches no
  // offer is logged as old, as the case with neg 4 below shows.
  risposta.neg = 1;
  risposta.risposta = offerta_con_o("6");
  EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Schermo, scrivi_messaggio_schermo(risposta))),
              ElementsAre("sveglia-tolta", "applica-risposta"));
  // An answer that has arrived is not enough: the screen counts as negotiated once the window
  // reports that it was applied.
  EXPECT_THAT(b.fai(evento_maglia::RispostaApplicata{conn, true}), ElementsAre("«gruppo coppia=1 schermo verso=negoziato»"));
  EXPECT_TRUE(b.coppia(kBruno).schermo_negoziato);
}

// Each refusal gives one log line and nothing else, so the user is not asked for a screen. The
// first case has nobody else in the call either, yet reports app: the window's ability is judged
// before the members.
TEST(SchermoDellaMaglia, WhyAShareCannotStart) {
  struct Caso {
    std::string nome;
    std::function<void(BancoMaglia&)> prima;
    std::string riga;
  };
  const std::vector<Caso> casi = {
      {"la finestra non sa", [](BancoMaglia& b) { b.apri(); }, "«gruppo schermo=no perche=app»"},
      {"mentre squilla",
       [](BancoMaglia& b) {
         b.fai(evento_maglia::SoVedereLoSchermo{true});
         b.squilla();
       },
       "«gruppo schermo=no perche=non-in-chiamata»"},
      {"nessun altro",
       [](BancoMaglia& b) {
         b.fai(evento_maglia::SoVedereLoSchermo{true});
         b.apri();
       },
       "«gruppo schermo=no perche=nessun-altro»"},
      {"nessuno puo vedere",
       [](BancoMaglia& b) {
         b.fai(evento_maglia::SoVedereLoSchermo{true});
         b.apri();
         auto a = b.avviso(kBruno, TipoDiAvviso::Entrato);
         // Bruno is in the call but his device cannot show screens, so the reason differs from
         // having nobody else there.
         a.vede_schermi = false;
         b.fai(a);
       },
       "«gruppo schermo=no perche=nessuno-puo-vedere»"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    BancoMaglia b;
    caso.prima(b);
    EXPECT_THAT(b.fai(evento_maglia::CondividiSchermo{false, false}), ElementsAre(caso.riga));
  }
}

// The limit is measured from the last number seen. With none seen, 1,000,000 is accepted and
// 1,000,001 is not. A share ends under the number it began with, while a lower number than the
// last, or an end with no beginning, is discarded.
TEST(SchermoDellaMaglia, TheMembersScreenAndItsSequenceNumbers) {
  struct Caso {
    std::string nome;
    std::vector<std::string> messaggi;
    std::string ultima_riga;
  };
  const std::vector<Caso> casi = {
      {"comincia", {schermo(true, 7)}, "«gruppo coppia=1 schermo suo=comincia seq=7»"},
      {"1.000.000 sopra e ammesso", {schermo(true, 1'000'000)}, "«gruppo coppia=1 schermo suo=comincia seq=1000000»"},
      {"1.000.001 sopra e implausibile", {schermo(true, 1'000'001)}, "«gruppo coppia=1 schermo passo=seq-implausibile»"},
      {"finisce", {schermo(true, 7), schermo(false, 7)}, "«gruppo coppia=1 schermo suo=finisce seq=7»"},
      {"un numero vecchio e scartato", {schermo(true, 7), schermo(true, 6)}, "«gruppo coppia=1 schermo suo=scartato»"},
      {"prima notizia spenta", {schermo(false, 3)}, "«gruppo coppia=1 schermo suo=scartato»"},
      {"illeggibile", {"{\"v\":2}"}, "«gruppo coppia=1 schermo passo=scartato»"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    auto b = con_bruno_connesso();
    std::vector<std::string> effetti;
    // Each message overwrites the effects of the one before, so the check looks at the last one.
    for (const auto& m : caso.messaggi) effetti = b.fai(b.dal_membro(kBruno, SegnaleChiamata::Schermo, m));
    EXPECT_THAT(effetti, Contains(caso.ultima_riga));
  }
}

TEST(SchermoDellaMaglia, HostileScreenPayloadsAreRefusedWithTheirTrace) {
  // Apart from the nested value this is a capability message, which raises no line in the next
  // test. The 18 arrays sit inside the outer object.
  const std::string annidato = R"({"v":1,"capace":true,"x":)" + std::string(18, '[') + std::string(18, ']') + "}";
  struct Caso {
    std::string nome;
    std::string payload;
    std::string riga;
  };
  // Two kinds of refusal are kept apart. 2^53 cannot be read as a number at all and gives
  // scartato; 2^53 - 1 is readable but far beyond the allowed step and gives seq-implausibile.
  const std::vector<Caso> casi = {
      {"versione 2", R"({"v":2,"su":true,"seq":1})", "«gruppo coppia=1 schermo passo=scartato»"},
      {"seq 2^53", R"({"v":1,"su":true,"seq":9007199254740992})", "«gruppo coppia=1 schermo passo=scartato»"},
      {"seq 2^53 - 1, lontano dall'ultimo", R"({"v":1,"su":true,"seq":9007199254740991})",
       "«gruppo coppia=1 schermo passo=seq-implausibile»"},
      {"mid di 65 byte", R"({"v":1,"su":true,"seq":1,"mid":")" + std::string(65, 'm') + "\"}",
       "«gruppo coppia=1 schermo passo=scartato»"},
      {"annidato 18 volte", annidato, "«gruppo coppia=1 schermo passo=scartato»"},
      {"risposta a un'offerta mai fatta", R"({"v":1,"neg":4,"risposta":"v=0 y"})",
       "«gruppo coppia=1 schermo risposta=vecchia»"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    auto b = con_bruno_connesso();
    const auto prima = b.stato();
    EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Schermo, caso.payload)), ElementsAre(caso.riga));
    // The whole state is compared, so a refused message cannot move the last number seen or leave
    // half a negotiation behind.
    EXPECT_EQ(b.stato(), prima);
  }
}

TEST(SchermoDellaMaglia, ACapabilityNoticeChangesNothing) {
  auto b = con_bruno_connesso();
  MessaggioSchermo capace;
  capace.capace = true;
  const auto prima = b.stato();
  EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Schermo, scrivi_messaggio_schermo(capace))), IsEmpty());
  EXPECT_EQ(b.stato(), prima);
}

TEST(SchermoDellaMaglia, TheScreenOffersMediaSectionIdAtItsBound) {
  for (const auto& [lunghezza, accettata] : std::vector<std::pair<std::size_t, bool>>{{64, true}, {65, false}, {0, false}}) {
    SCOPED_TRACE(lunghezza);
    auto b = condivido();
    const auto effetti = b.fai(
        evento_maglia::OffertaSchermoPronta{offerta_con_o("5"), std::string(lunghezza, 'm'), b.conn(kBruno), b.ultimo_op()});
    // With 64 bytes the offer is kept. With 65, or with an empty id, it is withdrawn from the
    // connection and not recorded, so the pair does not wait for an answer to an offer that was
    // not sent.
    EXPECT_EQ(std::ranges::count(effetti, "annulla-offerta"), accettata ? 0 : 1);
    EXPECT_EQ(b.coppia(kBruno).offerta_schermo.has_value(), accettata);
  }
  auto b = con_bruno_connesso();
  // The same bound holds for the id of a screen track arriving from the window, and this device
  // need not be sharing for that.
  EXPECT_THAT(b.fai(evento_maglia::TracciaSchermo{std::string(64, 'm'), b.conn(kBruno)}),
              ElementsAre("«gruppo coppia=1 schermo traccia=arrivata»"));
  EXPECT_THAT(b.fai(evento_maglia::TracciaSchermo{std::string(65, 'm'), b.conn(kBruno)}),
              ElementsAre("«gruppo coppia=1 schermo traccia=storta»"));
}

TEST(SchermoDellaMaglia, AnUnansweredScreenOfferTimesOut) {
  auto b = condivido();
  b.fai(evento_maglia::OffertaSchermoPronta{offerta_con_o("5"), "m1", b.conn(kBruno), b.ultimo_op()});
  // The offer armed this wait. When it ends, the offer is taken back from the connection.
  EXPECT_THAT(b.scade(T::RinegoziazioneSchermo),
              ElementsAre("«gruppo coppia=1 schermo rinegoziazione=scaduta»", "annulla-offerta", "vista 2 4"));
}

TEST(SchermoDellaMaglia, CrossingScreenOffersTheLowerShareKeepsItsOwn) {
  struct Caso {
    std::uint64_t suo;
    std::string riga;
  };
  // This device's share is number 1 and it offers on the pair.
  const std::vector<Caso> casi = {
      {2, "«gruppo coppia=1 schermo glare=tiene»"},
      {1, "«gruppo coppia=1 schermo glare=tiene»"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.suo);
    auto b = condivido();
    b.fai(evento_maglia::OffertaSchermoPronta{offerta_con_o("5"), "m1", b.conn(kBruno), b.ultimo_op()});
    MessaggioSchermo sua;
    sua.su = true;
    sua.seq = caso.suo;
    sua.neg = 1;
    sua.mid = "t1";
    sua.offerta = offerta_con_o("8");
    EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Schermo, scrivi_messaggio_schermo(sua))),
                ElementsAre(caso.riga));
  }
  // The member's share is older: this device gives way and applies the member's offer.
  auto b = condivido();
  // The number is raised by hand so that the member's 2 is now the lower one.
  b.stato().schermo_mio = 9;
  b.fai(evento_maglia::OffertaSchermoPronta{offerta_con_o("5"), "m1", b.conn(kBruno), b.ultimo_op()});
  MessaggioSchermo sua;
  sua.su = true;
  sua.seq = 2;
  sua.neg = 1;
  sua.mid = "t1";
  sua.offerta = offerta_con_o("8");
  // A connection with its own offer pending cannot take another, so the wait is cancelled and the
  // own offer withdrawn before the member's is applied.
  EXPECT_THAT(b.fai(b.dal_membro(kBruno, SegnaleChiamata::Schermo, scrivi_messaggio_schermo(sua))),
              ElementsAre("«gruppo coppia=1 schermo glare=cede»", "sveglia-tolta", "annulla-offerta",
                          "«gruppo coppia=1 schermo rinegozia verso=suo»", "applica-offerta", "vista 2 4"));
}

TEST(SchermoDellaMaglia, NobodyLeftToSeeStopsTheShareAfterThirtySeconds) {
  auto b = condivido();
  auto a = b.avviso(kBruno, TipoDiAvviso::Entrato);
  // A second notice from a member already present updates what his device can show. With Bruno
  // unable to see, the share has no audience.
  a.vede_schermi = false;
  b.fai(a);
  EXPECT_EQ(b.durata_di(T::SenzaSpettatori), 30'000u);
  EXPECT_THAT(b.scade(T::SenzaSpettatori), Contains("«gruppo schermo ferma da=senza-spettatori»"));
  // The share's number is cleared, so no share of this device remains in the state.
  EXPECT_FALSE(b.stato().schermo_mio);
}

}  // namespace
}  // namespace qv::chiamata::prova
