// A hostile or confused peer: signals of another contact or of an old call, in every phase,
// change nothing but one trace line, an end kept besides for its offer not to ring; malformed
// screen payloads are discarded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "riduttore/banco.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::ElementsAre;

// Runs a bench into a chosen phase, feeds it signals that don't belong to its call or don't parse,
// and compares the trace lines and the state with those before. The parameterised suite takes its
// phase, signal type and kind of mismatch from casi_ostili, and a signal is built as the peer's
// own before one field is spoiled. The plain tests start from a connected call and vary the
// payload or the sending device instead.
struct FaseDiProva {
  std::string nome;
  std::function<void(Banco&)> porta;
};

struct CasoOstile {
  FaseDiProva fase;
  SegnaleChiamata tipo;
  bool terzo;  // else an old call id of the same peer
};

// Types that carry a body get a plausible one, so a refusal comes from the wrong peer or call id
// and not from an unreadable payload.
std::string payload_per(SegnaleChiamata tipo) {
  switch (tipo) {
    case SegnaleChiamata::Risposta: return offerta_di_prova(false, 'B');
    case SegnaleChiamata::Candidato: return R"({"sdp":"candidate:1 1 udp 1 192.0.2.1 5 typ host","indice":0})";
    case SegnaleChiamata::Schermo: return R"({"v":1,"capace":true})";
    default: return "";
  }
}

class PariOstile : public ::testing::TestWithParam<CasoOstile> {};

TEST_P(PariOstile, ASignalOfAnotherCallChangesNothing) {
  const auto& caso = GetParam();
  Banco b;
  caso.fase.porta(b);
  // A copy, taken before the step, which also serves as the expected state and may be amended
  // below.
  auto prima = b.stato();
  // The device tag differs as well, yet the expected trace is altra-chiamata: the call is checked
  // before the device.
  auto e = b.dal_pari(caso.tipo, payload_per(caso.tipo), "D9");
  if (caso.terzo) {
    e.peer = "terzo@esempio";
  } else {
    e.call_id = "00000000-0000-4000-8000-0000000000ff";
  }
  // A refusal or closure is remembered by its peer and call id, so the expected state gains that
  // pair. This must follow the change of peer or id above and precede the move of the event.
  if (caso.tipo == SegnaleChiamata::Rifiuto || caso.tipo == SegnaleChiamata::Chiusura)
    prima.fini_senza_chiamata.emplace_back(e.peer, e.call_id);
  EXPECT_THAT(b.fai(std::move(e)),
              ElementsAre("«segnale=altra-chiamata passo=" + std::string(nome_del_segnale(caso.tipo)) + "»"));
  EXPECT_TRUE(b.stato() == prima);
}

std::vector<CasoOstile> casi_ostili() {
  const std::vector<FaseDiProva> fasi = {
      {"libera", [](Banco&) {}},
      {"in_uscita", [](Banco& b) { b.chiama(); }},
      {"offerta_in_volo",
       [](Banco& b) {
         b.chiama();
         b.fai(evento::OffertaPronta{offerta_di_prova(), b.conn(), b.ultimo_op()});
       }},
      {"in_arrivo", [](Banco& b) { b.squilla(); }},
      {"attiva", [](Banco& b) { b.chiamata_connessa(); }},
      {"risposta_qui", [](Banco& b) { b.risposta_connessa(); }},
  };
  std::vector<CasoOstile> casi;
  // Six phases, six signal types and two mismatches give 72 cases.
  for (const auto& fase : fasi)
    for (auto tipo : {SegnaleChiamata::Risposta, SegnaleChiamata::Candidato, SegnaleChiamata::Rifiuto,
                      SegnaleChiamata::Chiusura, SegnaleChiamata::Accettata, SegnaleChiamata::Schermo})
      for (bool terzo : {true, false}) casi.push_back({fase, tipo, terzo});
  return casi;
}

// gtest wants unique names made of letters, digits and underscores, so phase, signal and mismatch
// all go into the name.
INSTANTIATE_TEST_SUITE_P(Casi, PariOstile, ::testing::ValuesIn(casi_ostili()), [](const auto& parametro) {
  return parametro.param.fase.nome + "_" + std::string(nome_del_segnale(parametro.param.tipo)) +
         (parametro.param.terzo ? "_terzo" : "_vecchia");
});

TEST(PariOstileSchermo, MalformedPayloadsAreDiscarded) {
  Banco b;
  b.fai(evento::SoVedereLoSchermo{true});
  b.chiamata_connessa();
  b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"capace":true})"));
  auto prima = b.stato();
  // Well-formed JSON, but 19 levels deep counting the outer object.
  const std::string annidato = R"({"v":1,"capace":true,"x":)" + std::string(18, '[') + std::string(18, ']') + "}";
  for (const std::string& payload :
       {std::string(R"({"v":2,"capace":true})"), std::string(R"({"v":1,"su":true,"seq":9007199254740992})"),
        R"({"v":1,"su":true,"seq":1,"mid":")" + std::string(65, 'm') + "\"}", annidato, std::string("[]")}) {
    EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, payload)), ElementsAre("«schermo passo=scartato»"))
        << payload;
  }
  // One comparison after the loop covers the five payloads, since a change left by an earlier one
  // would still be there.
  EXPECT_TRUE(b.stato() == prima);
}

TEST(PariOstileDispositivo, AnotherDeviceOfThePeerIsRefusedOnceBound) {
  Banco b;
  b.chiamata_connessa();
  // The closure goes first: were it obeyed, the call would be over and the steps below would get
  // other traces.
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Chiusura, "", "D7")), ElementsAre("«chiusura-altro-dispositivo»"));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"capace":true})", "D7")),
              ElementsAre("«schermo-altro-dispositivo»"));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'A', "uf2"), "D7")),
              ElementsAre("«riannodo-altro-dispositivo»"));
  // A candidate from the other device is dropped without even a trace line.
  EXPECT_TRUE(b.fai(b.dal_pari(SegnaleChiamata::Candidato, "c", "D7")).empty());
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Rifiuto, "", "D7")), ElementsAre("«rifiuto-altro-dispositivo»"));
  EXPECT_EQ(b.stato().fase, Fase::Attiva);
}

}  // namespace
}  // namespace qv::chiamata::prova
