// The group call's cell over the desktop host on recorded ties: a start refused over the cap or
// beside another call, the router handing a group call's inputs to the mesh, the engine's group
// events with their checks, the ringing's notification on a virtual clock, and the queue's items
// for what the mesh sends.

#include "chiamate/cella_della_maglia.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "avvio/chiamate_all_avvio.hpp"
#include "chiamate/avviso.hpp"
#include "chiamate/chiamata_di_gruppo.hpp"
#include "chiamate/desktop_di_prova.hpp"
#include "chiamate/router.hpp"
#include "chiamate/segnale_della_finestra.hpp"
#include "chiamate/tempo_di_prova.hpp"
#include "qv/chiamata/azioni/azioni.hpp"
#include "sistema/guscio/senza_testa.hpp"

namespace qv::desktop::test {
namespace {

namespace ev = chiamata::evento;
using client::eventi::CallSignal;
using client::eventi::GroupCall;
using client::eventi::GroupCallSignal;
using protocol::SegnaleChiamata;
using namespace std::chrono_literals;

chiamate::ContestoDelGruppo contesto(std::string group_id, std::uint32_t distinti) {
  return {std::move(group_id), {"Gita", {{"bea", "Bea", ""}, {"cleo", "", "#C1"}}}, distinti};
}

struct Maglia : ::testing::Test, ChiamateDiProva {
  chiamate::NucleoDelleChiamate nucleo{
      [](std::string_view peer) -> std::optional<chiamate::NucleoDelleChiamate::Conversazione> {
        if (peer != "anna") return std::nullopt;
        return chiamate::NucleoDelleChiamate::Conversazione{"chiave-anna", true, false};
      },
      [r = ricordi](std::string riga) { r->scrivi("log " + riga); },
      [](std::string_view group_id, const chiamate::EtichetteDelGruppo&) { return contesto(std::string(group_id), 3); },
      [] { return std::optional<std::string>("conto-io"); },
      [](std::string_view, std::string_view account) { return account != "conto-zeta"; },
      [](std::string_view) {
        return chiamate::EtichetteDelGruppo{{"conto-bea", {"bea", "bea-2"}}, {"conto-io", {"io"}}, {"conto-zeta", {"zeta"}}};
      }};

  void arriva(std::vector<client::ClientEvent> lotto) { chiamate::handle_incoming_call_events(*chiamate, nucleo, lotto); }
  bool avvia(chiamate::ContestoDelGruppo c) {
    return chiamate::avvia_chiamata_di_gruppo(*chiamate, std::move(c), false,
                                              [r = ricordi](std::string riga) { r->scrivi("log " + riga); });
  }
  bool scritto(std::string_view riga) {
    auto righe = ricordi->copia();
    return std::ranges::find(righe, riga) != righe.end();
  }
  chiamata::CallView vista() { return chiamate::current_call_view(*chiamate); }
};

TEST_F(Maglia, AGroupCallStartsWithinTheCapWhenNoOtherCallIsUnderWay) {
  EXPECT_FALSE(avvia(contesto("g", 13)));
  EXPECT_TRUE(scritto("log chiamata gruppo tetto"));
  EXPECT_FALSE(chiamate->maglia->attiva());

  ASSERT_TRUE(avvia(contesto("g", 12)));
  EXPECT_TRUE(chiamate->maglia->attiva());
  const auto v = vista();
  EXPECT_EQ(v.fase, "attiva");
  ASSERT_TRUE(v.gruppo);
  EXPECT_EQ(v.gruppo->group_id, "g");
  EXPECT_EQ(v.gruppo->nome, "Gita");
  // The window is shown and the core asked who may take part, on a thread of its own.
  EXPECT_TRUE(ricordi->aspetta("autorizzazione g"));
  EXPECT_TRUE(scritto("rinfresca-ice"));
  // A second group call does not start beside it, nor a one-to-one call.
  EXPECT_FALSE(avvia(contesto("h", 2)));
  chiamate::instrada_alla_chiamata(*chiamate, ev::Chiama{"C-9", "anna", "chiave-anna", true, false, false});
  EXPECT_FALSE(chiamate::call_in_progress(*chiamate->chiamata));
  EXPECT_EQ(vista().gruppo->group_id, "g");

  // Hanging up goes to the group call.
  chiamate::instrada_alla_chiamata(*chiamate, ev::Riattacca{});
  EXPECT_FALSE(chiamate->maglia->attiva());
  EXPECT_EQ(vista().fase, "libera");
}

TEST_F(Maglia, AGroupCallBegunAfterACallItsTimersEndedFindsNothingOfThatCallsConnections) {
  chiamate::instrada_alla_chiamata(*chiamate, ev::Chiama{"C-1", "anna", "chiave-anna", true, false, false});
  ASSERT_TRUE(chiamate::call_in_progress(*chiamate->chiamata));
  ASSERT_FALSE(chiamate::record_ice_policy(*chiamate, 3, false, false));
  // As its timers end it: the cell stepped without the router.
  chiamate::step_one_to_one_call(*chiamate->chiamata, ev::Riattacca{});
  ASSERT_TRUE(avvia(contesto("g", 3)));
  // The group's connection of that number would otherwise start with the old peer's direct way.
  std::lock_guard guardia(chiamate->tabella->lock);
  EXPECT_EQ(chiamate->tabella->connessioni.voce(3), nullptr);
}

TEST_F(Maglia, AHeldLocalCandidateLeavesOnceItsConnectionsPolicyIsKnownWithTheGateOpen) {
  ASSERT_TRUE(avvia(contesto("g", 3)));
  const auto trattenuti = [&] {
    std::lock_guard guardia(chiamate->tabella->lock);
    return chiamate->tabella->connessioni.ha_candidati_locali_trattenuti();
  };
  // Decided for direct addresses while the gate was read shut: this PC's address waits.
  EXPECT_FALSE(chiamate::record_ice_policy(*chiamate, 3, false, false));
  chiamate::instrada_alla_chiamata(
      *chiamate, ev::CandidatoLocale{R"({"indice":0,"mid":"0","sdp":"candidate:1 1 udp 2122260223 127.0.0.1 50001 typ host"})", 3});
  EXPECT_TRUE(trattenuti());
  EXPECT_FALSE(chiamate::record_ice_policy(*chiamate, 3, false, true));
  EXPECT_FALSE(trattenuti());
}

TEST_F(Maglia, AnIceRestartsOutcomeKeepsEveryPairsPolicyAndTheRestartedPairsDecision) {
  ASSERT_TRUE(avvia(contesto("g", 3)));
  // Pairs 1 and 2 were decided for direct addresses, pair 3 for the relay alone.
  EXPECT_FALSE(chiamate::record_ice_policy(*chiamate, 1, false, true));
  EXPECT_FALSE(chiamate::record_ice_policy(*chiamate, 2, false, true));
  EXPECT_TRUE(chiamate::record_ice_policy(*chiamate, 3, true, true));
  // Pair 2 restarts ICE with operation 9, and is decided relay-only while the restart runs.
  auto offerta = chiamata::azione_media_semplice("offri");
  offerta.conn = 2;
  offerta.op = 9;
  offerta.riannodo = true;
  {
    std::lock_guard guardia(chiamate->tabella->lock);
    chiamate->tabella->connessioni.filtra_azioni_media({offerta}, true);
  }
  EXPECT_TRUE(chiamate::record_ice_policy(*chiamate, 2, true, true));
  ASSERT_EQ(chiamate::report_window_signal(*chiamate, nullptr,
                                           {"riannodo-riuscito", 2, 9, true, std::nullopt, std::nullopt, std::nullopt}),
            true);

  std::lock_guard guardia(chiamate->tabella->lock);
  const auto& tabella = chiamate->tabella->connessioni;
  const auto* diretta = tabella.voce(1);
  ASSERT_NE(diretta, nullptr);
  EXPECT_TRUE(diretta->politica_nota);
  EXPECT_FALSE(diretta->solo_relay);
  const auto* relay = tabella.voce(3);
  ASSERT_NE(relay, nullptr);
  EXPECT_TRUE(relay->politica_nota);
  EXPECT_TRUE(relay->solo_relay);
  // The restarted pair holds the decision its restart took, and waits on no restart.
  const auto* riannodata = tabella.voce(2);
  ASSERT_NE(riannodata, nullptr);
  EXPECT_TRUE(riannodata->politica_nota);
  EXPECT_TRUE(riannodata->solo_relay);
  EXPECT_TRUE(riannodata->ancora_solo_relay);
  EXPECT_FALSE(riannodata->riannodo_in_corso);
  EXPECT_FALSE(riannodata->decisione_nel_riannodo);
}

TEST_F(Maglia, NoGroupCallStartsWhileAOneToOneCallIsUnderWay) {
  chiamate::instrada_alla_chiamata(*chiamate, ev::Chiama{"C-1", "anna", "chiave-anna", true, false, false});
  ASSERT_TRUE(chiamate::call_in_progress(*chiamate->chiamata));
  EXPECT_FALSE(avvia(contesto("g", 2)));
  EXPECT_FALSE(chiamate->maglia->attiva());
}

TEST_F(Maglia, TheContextIsGivenOnlyForItsOwnGroup) {
  chiamate::mesh_set_group_context(*chiamate->maglia, contesto("gruppo", 3));
  EXPECT_EQ(chiamate::mesh_group_context_for(*chiamate->maglia, "gruppo"), contesto("gruppo", 3));
  EXPECT_EQ(chiamate::mesh_group_context_for(*chiamate->maglia, "gruppo-2"), std::nullopt);
  EXPECT_EQ(chiamate::mesh_group_context_for(*chiamate->maglia, "grup"), std::nullopt);
}

TEST_F(Maglia, AnAnnouncedGroupCallRingsWithItsNamesAndTakesItsOwnSignals) {
  arriva({GroupCall{"g", "G-1", "bea", "apre", false, false, false},
          GroupCallSignal{"g", "G-1", "conto-bea", SegnaleChiamata::Proposta, offerta_di_prova(false), "dev-b"}});
  EXPECT_TRUE(chiamate->maglia->attiva());
  auto v = vista();
  EXPECT_EQ(v.fase, "in-arrivo");
  ASSERT_TRUE(v.gruppo);
  EXPECT_EQ(v.gruppo->nome, "Gita");
  // The second event's payload was checked before the mesh saw it.
  EXPECT_TRUE(scritto("log chiamata segnale-entrata=scartato passo=proposta perche=senza-impronta"));

  const auto prima = ricordi->copia().size();
  // Another group's signal is dropped without a word; a one-to-one signal of this call does
  // not ring as a one-to-one call.
  arriva({GroupCallSignal{"h", "G-1", "conto-bea", SegnaleChiamata::Chiusura, "", "dev-b"},
          CallSignal{"anna", "G-1", SegnaleChiamata::Proposta, offerta_di_prova(true), "dev-a"}});
  EXPECT_FALSE(chiamate::call_in_progress(*chiamate->chiamata));
  auto righe = ricordi->copia();
  EXPECT_EQ(std::count_if(righe.begin() + static_cast<long>(prima), righe.end(),
                          [](const std::string& r) { return r.starts_with("log chiamata segnale-entrata"); }),
            0);
  EXPECT_EQ(vista().gruppo->group_id, "g");
}

// The notifications it shows: calls only, on the UI thread.
class AvvisiDiChiamata final : public Toast {
 public:
  std::vector<std::string> mostrati;  // on the UI thread
  std::expected<void, std::string> show_message_toast(const TestoNotifica&, OnMessageActivated) override { return {}; }
  std::expected<void, std::string> show_call_toast(std::string_view nome, bool, OnCallActivated) override {
    mostrati.emplace_back(nome);
    return {};
  }
  void hide_call_toast() override {}
};

// A ringing group call's notification comes once its delay has passed on the clock, not before.
TEST_F(Maglia, TheRingingsNotificationComesWhenItsDelayHasPassedOnTheClock) {
  arriva({GroupCall{"g", "G-1", "bea", "apre", false, false, false},
          GroupCallSignal{"g", "G-1", "conto-bea", SegnaleChiamata::Proposta, offerta_di_prova(false), "dev-b"}});
  ASSERT_EQ(vista().fase, "in-arrivo");
  guscio::GuscioSenzaTesta guscio{[](guscio::RichiestaDellaPagina) {}};
  auto tempo = std::make_shared<TempoDiProva>();
  AvvisiDiChiamata avvisi;
  std::atomic<bool> finito{false};
  std::thread filo([&, debole = std::weak_ptr<Chiamate>(chiamate)] {
    chiamate::show_call_toast_when_due(tempo->dormi(), guscio, debole, avvisi, "Gita", false, {},
                                       [r = ricordi](std::string riga) { r->scrivi("log " + riga); });
    finito = true;
  });
  const auto gira_fino_a = [&](const std::function<bool()>& condizione) {
    const auto limite = std::chrono::steady_clock::now() + 60s;
    while (!condizione() && std::chrono::steady_clock::now() < limite) {
      guscio.gira();
      std::this_thread::sleep_for(1ms);
    }
    return condizione();
  };
  EXPECT_TRUE(gira_fino_a([&] { return tempo->dormono(chiamate::kAvvisoDopo) == 1; }));
  tempo->avanza(chiamate::kAvvisoDopo - 1ms);
  guscio.gira();
  EXPECT_TRUE(avvisi.mostrati.empty());
  EXPECT_EQ(tempo->dormienti(), 1U);
  tempo->avanza(1ms);
  EXPECT_TRUE(gira_fino_a([&] { return finito.load(); }));
  tempo->lascia();
  // The last show may still wait on this thread's loop.
  while (!finito) guscio.gira();
  filo.join();
  EXPECT_EQ(avvisi.mostrati, std::vector<std::string>{"Gita"});
}

TEST_F(Maglia, AGroupCallFromAMemberWhoMayNotRingHereStaysSilent) {
  // The announcement names its member by label; whether it rings is the account's.
  for (const char* etichetta : {"zeta", "nessuno"}) {
    SCOPED_TRACE(etichetta);
    arriva({GroupCall{"g", "G-1", etichetta, "apre", false, false, false}});
    EXPECT_FALSE(chiamate->maglia->attiva());
    EXPECT_TRUE(scritto("log chiamata gruppo squillo=taciuto"));
  }
  arriva({GroupCall{"g", "G-1", "bea-2", "apre", false, false, false}});
  EXPECT_TRUE(chiamate->maglia->attiva());
}

TEST(EtichetteDelGruppo, AMembersSignalIsNamedByItsAccountsFirstLabelAndALabelLeadsBackToItsAccount) {
  const chiamate::EtichetteDelGruppo etichette{{"conto-bea", {"bea", "bea-2"}}, {"conto-cleo", {}}};
  EXPECT_EQ(chiamate::label_of_account(etichette, "conto-bea"), "bea");
  EXPECT_EQ(chiamate::label_of_account(etichette, "conto-cleo"), std::nullopt);
  EXPECT_EQ(chiamate::label_of_account(etichette, "bea"), std::nullopt);
  EXPECT_EQ(chiamate::account_of_label(etichette, "bea-2"), "conto-bea");
  EXPECT_EQ(chiamate::account_of_label(etichette, "conto-bea"), std::nullopt);
}

TEST(EtichetteDelGruppo, TheCallsNamesAreKeyedByTheLabelsTheMeshKnowsItsPeopleBy) {
  const GroupCallRoster roster{"Gita",
                               {{"conto-bea", "Bea", "#b1"}, {"conto-cleo", "Cleo", "#c1"}, {"conto-dora", "Dora", ""}},
                               3};
  const chiamate::EtichetteDelGruppo etichette{{"conto-bea", {"bea", "bea-2"}}, {"conto-cleo", {}}};
  const auto contesto = chiamate::group_context_of("g", roster, etichette);
  EXPECT_EQ(contesto.group_id, "g");
  EXPECT_EQ(contesto.distinti, 3u);
  EXPECT_EQ(contesto.rosa.nome, "Gita");
  // Both of Bea's labels name her; without a label a member keeps its address.
  using M = chiamata::MembroDellaRosa;
  EXPECT_EQ(contesto.rosa.membri, (std::vector<M>{{"bea", "Bea", "#b1"}, {"bea-2", "Bea", "#b1"},
                                                 {"conto-cleo", "Cleo", "#c1"}, {"conto-dora", "Dora", ""}}));
  EXPECT_EQ(chiamata::nome_del_membro(contesto.rosa, "bea-2"), "Bea");
}

TEST_F(Maglia, WhatTheMeshSendsBecomesTheQueuesGroupItems) {
  const auto adesso = std::chrono::steady_clock::now();
  auto voce = queued_group_item(
      chiamata::effetto_maglia::SegnaleAlMembro{"g", "bea", "G-1", "{}", "dev-b", SegnaleChiamata::Candidato}, adesso);
  EXPECT_EQ(voce.passo, SegnaleChiamata::Candidato);
  EXPECT_EQ(voce.report, std::nullopt);
  const auto& membro = std::get<SegnaleDiGruppo>(voce.contenuto);
  EXPECT_EQ(membro.group_id, "g");
  EXPECT_EQ(membro.membro, "bea");
  EXPECT_EQ(membro.dispositivo, "dev-b");
  EXPECT_EQ(membro.call_id, "G-1");
  EXPECT_EQ(membro.dati, "{}");

  voce = queued_group_item(
      chiamata::effetto_maglia::AvvisoAlGruppo{"g", "G-1", true, true, chiamata::TipoDiAvviso::Uscito}, adesso);
  EXPECT_EQ(voce.passo, SegnaleChiamata::Accettata);
  const auto& avviso = std::get<AnnuncioDiGruppo>(voce.contenuto);
  EXPECT_EQ(avviso.group_id, "g");
  EXPECT_EQ(avviso.passo, 2);
  EXPECT_TRUE(avviso.video);
  EXPECT_TRUE(avviso.schermo);
}

TEST_F(Maglia, TheMeshsNoticesBecomeTheWindowsActionsOrALogLine) {
  using chiamata::CodiceDiAvviso;
  namespace em = chiamata::effetto_maglia;
  EXPECT_EQ(chiamate::azione_media_da_effetto_della_maglia(em::Avviso{CodiceDiAvviso::RispostoAltrove})->cosa, "risposto-altrove");
  EXPECT_EQ(chiamate::azione_media_da_effetto_della_maglia(em::Avviso{CodiceDiAvviso::RifiutatoAltrove})->cosa, "rifiutato-altrove");
  EXPECT_EQ(chiamate::azione_media_da_effetto_della_maglia(em::Avviso{CodiceDiAvviso::ServerMancanti}), std::nullopt);
  EXPECT_EQ(chiamate::azione_media_da_effetto_della_maglia(em::Media{chiamata::effetto::Presenta{}})->cosa, "presenta");
  EXPECT_EQ(chiamate::azione_media_da_effetto_della_maglia(em::Diario{"x"}), std::nullopt);
}

}  // namespace
}  // namespace qv::desktop::test
