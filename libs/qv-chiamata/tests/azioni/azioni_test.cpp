/*
 * Checks the two translations at the edge of the call logic: effects into media actions, and
 * action names into call events. The first is a table of effects with the expected action, or
 * nullopt where an effect concerns no media. The second compares the position of the resulting
 * event in its variant, then looks at the flags that position cannot show. Names must match
 * exactly, and a refusal has to quote the text it was given.
 */
#include "qv/chiamata/azioni/azioni.hpp"

#include <gtest/gtest.h>

namespace qv::chiamata {
namespace {

// An attesa of nullopt states that the effect must produce no media action, which is a tested
// outcome and not a gap in the table.
struct CasoDiAzione {
  EffettoDellaChiamata effetto;
  std::optional<AzioneMedia> attesa;
};

// Starts from azione_media_semplice, so each expected action takes its defaults from there and a
// case spells out only the fields it sets. conn is assigned in every case, to nullopt when no
// connection is given.
AzioneMedia azione(std::string cosa, std::optional<std::uint64_t> conn = std::nullopt) {
  auto a = azione_media_semplice(std::move(cosa));
  a.conn = conn;
  return a;
}

// Takes the action by value, lets f change that copy and returns it, so a whole expected action
// fits in one expression inside the table.
template <class F>
AzioneMedia con(AzioneMedia a, F f) {
  f(a);
  return a;
}

class AzioneMediaDaEffetto : public ::testing::TestWithParam<CasoDiAzione> {};

TEST_P(AzioneMediaDaEffetto, MapsEachMediaEffectToOneAction) {
  EXPECT_EQ(azione_media_da_effetto(GetParam().effetto), GetParam().attesa);
}

// Altrove has three rows because two different endings, RifiutatoAltrove and DaLaggiu, share the
// action "rifiutato-altrove". The seven effects at the end, from Segnale to ChiediServerIce, must
// give nullopt. A new effect needs a row in one of the two groups.
INSTANTIATE_TEST_SUITE_P(
    Casi, AzioneMediaDaEffetto,
    ::testing::Values(
        CasoDiAzione{effetto::Altrove{UltimaFine::RispostoAltrove}, azione("risposto-altrove")},
        CasoDiAzione{effetto::Altrove{UltimaFine::RifiutatoAltrove}, azione("rifiutato-altrove")},
        CasoDiAzione{effetto::Altrove{UltimaFine::DaLaggiu}, azione("rifiutato-altrove")},
        CasoDiAzione{effetto::Presenta{}, azione("presenta")},
        CasoDiAzione{effetto::ChiudiFinestra{}, azione("chiudi-finestra")},
        CasoDiAzione{effetto::AudioDellaChiamata{true, false}, con(azione("audio"), [](auto& a) {
                       // The two flags differ on purpose of the check: with equal values, swapping
                       // acceso and altoparlante would go unnoticed.
                       a.acceso = true;
                       a.altoparlante = false;
                     })},
        CasoDiAzione{effetto::Costruisci{3, true}, con(azione("costruisci", 3), [](auto& a) { a.video = true; })},
        CasoDiAzione{effetto::Offri{3, 4, false}, con(azione("offri", 3), [](auto& a) {
                       // Connection 3 and operation 4 are different numbers, so a mapping that
                       // exchanged them would fail. Offri expects riannodo to be set explicitly,
                       // even to false.
                       a.op = 4;
                       a.riannodo = false;
                     })},
        CasoDiAzione{effetto::RispondiAllOfferta{3, 4, false}, con(azione("rispondi", 3), [](auto& a) { a.op = 4; })},
        CasoDiAzione{effetto::RispondiAllOfferta{3, 4, true}, con(azione("rispondi", 3), [](auto& a) {
                       // For an answer riannodo is set in the expected action only when it is
                       // true; the row before, with false, leaves it at its default.
                       a.op = 4;
                       a.riannodo = true;
                     })},
        CasoDiAzione{effetto::ApplicaOfferta{"v=0", 3, 4}, con(azione("applica-offerta", 3), [](auto& a) {
                       // This effect carries the description first, then connection and operation,
                       // unlike Offri, which begins with the connection.
                       a.op = 4;
                       a.sdp = "v=0";
                     })},
        CasoDiAzione{effetto::ApplicaRisposta{"v=0", 3}, con(azione("applica-risposta", 3), [](auto& a) { a.sdp = "v=0"; })},
        CasoDiAzione{effetto::AggiungiCandidato{"{}", 3},
                     con(azione("aggiungi-candidato", 3), [](auto& a) { a.candidato = "{}"; })},
        CasoDiAzione{effetto::Microfono{3, true}, con(azione("microfono", 3), [](auto& a) { a.acceso = true; })},
        CasoDiAzione{effetto::MotoreAudio{3, false}, con(azione("motore-audio", 3), [](auto& a) { a.acceso = false; })},
        CasoDiAzione{effetto::CambiaServer{3}, azione("cambia-server", 3)},
        CasoDiAzione{effetto::AggiungiRelay{3}, azione("aggiungi-relay", 3)},
        CasoDiAzione{effetto::TracciaVideo{3, true}, con(azione("traccia-video", 3), [](auto& a) { a.acceso = true; })},
        CasoDiAzione{effetto::AvviaCattura{3, false}, con(azione("avvia-cattura", 3), [](auto& a) { a.frontale = false; })},
        CasoDiAzione{effetto::FermaCattura{3}, azione("ferma-cattura", 3)},
        CasoDiAzione{effetto::GiraTelecamera{3, true}, con(azione("gira-telecamera", 3), [](auto& a) { a.frontale = true; })},
        CasoDiAzione{effetto::ChiediMisura{3}, azione("misura", 3)},
        CasoDiAzione{effetto::ChiudiConnessione{3}, azione("chiudi-connessione", 3)},
        CasoDiAzione{effetto::Velo{true}, con(azione("velo"), [](auto& a) { a.acceso = true; })},
        CasoDiAzione{effetto::ChiediSchermo{true}, con(azione("chiedi-schermo"), [](auto& a) { a.audio = true; })},
        CasoDiAzione{effetto::AggiungiSchermo{3, 9}, con(azione("aggiungi-schermo", 3), [](auto& a) { a.op = 9; })},
        CasoDiAzione{effetto::AnnullaOfferta{3}, azione("annulla-offerta", 3)},
        CasoDiAzione{effetto::MandaSchermo{3}, azione("manda-schermo", 3)},
        CasoDiAzione{effetto::TogliSchermo{3}, azione("togli-schermo", 3)},
        CasoDiAzione{effetto::MostraSchermoRemoto{3, "s1"}, con(azione("mostra-schermo-remoto", 3), [](auto& a) { a.mid = "s1"; })},
        CasoDiAzione{effetto::NascondiSchermoRemoto{3}, azione("nascondi-schermo-remoto", 3)},
        CasoDiAzione{effetto::FermaCatturaSchermo{}, azione("ferma-cattura-schermo")},
        CasoDiAzione{effetto::Segnale{}, std::nullopt}, CasoDiAzione{effetto::ArmaSveglia{1, 2}, std::nullopt},
        CasoDiAzione{effetto::SvegliaTolta{1}, std::nullopt}, CasoDiAzione{effetto::Traccia{"x"}, std::nullopt},
        CasoDiAzione{effetto::EsitoFallito{"k"}, std::nullopt}, CasoDiAzione{effetto::VistaCambiata{}, std::nullopt},
        CasoDiAzione{effetto::ChiediServerIce{1, 1500}, std::nullopt}));

TEST(AzioneDaTesto, ReadsEveryActionName) {
  // indice is the position of the event type in the variant, so inserting or reordering
  // alternatives there means updating these numbers.
  struct Voce {
    std::string_view cosa;
    std::size_t indice;
  };
  // Several names may lead to one event type: "dietro" and "davanti" both give 8, and both forms
  // of "rispondi" give 1. What separates them is a flag, checked after the loop.
  for (auto [cosa, indice] : {Voce{"rispondi", 1}, Voce{"rispondi-con-la-telecamera", 1}, Voce{"rifiuta", 2},
                              Voce{"riattacca", 3}, Voce{"muto", 4}, Voce{"video", 5}, Voce{"gira", 6},
                              Voce{"altoparlante", 7}, Voce{"dietro", 8}, Voce{"davanti", 8},
                              Voce{"condividi-schermo", 10}, Voce{"condividi-schermo-protetto-con-audio", 10},
                              Voce{"ferma-schermo", 11}}) {
    auto evento = azione_da_testo(cosa);
    // Stops the test here on a refused name, because the next line dereferences the result.
    ASSERT_TRUE(evento) << cosa;
    EXPECT_EQ(evento->index(), indice) << cosa;
  }
  EXPECT_TRUE(std::get<evento::Rispondi>(*azione_da_testo("rispondi-con-la-telecamera")).con_telecamera);
  EXPECT_FALSE(std::get<evento::DietroDavanti>(*azione_da_testo("dietro")).davanti);
  EXPECT_TRUE(std::get<evento::DietroDavanti>(*azione_da_testo("davanti")).davanti);
  // The plain audio form must set con_audio and leave protetto false, which shows that the two
  // suffixes are read independently.
  auto schermo = std::get<evento::CondividiSchermo>(*azione_da_testo("condividi-schermo-con-audio"));
  EXPECT_TRUE(schermo.con_audio);
  EXPECT_FALSE(schermo.protetto);
}

TEST(AzioneDaTesto, RefusesNearMissesRepeatingTheText) {
  // The near misses cover a capital letter, a trailing blank, a cut name and a suffix missing its
  // "con", so neither trimming, case folding nor prefix matching may creep in.
  for (std::string_view cosa : {"Muto", "muto ", "mut", "", "condividi-schermo-audio"}) {
    auto evento = azione_da_testo(cosa);
    ASSERT_FALSE(evento) << cosa;
    EXPECT_EQ(evento.error().text(), "azione della chiamata sconosciuta: " + std::string(cosa));
  }
}

}  // namespace
}  // namespace qv::chiamata
