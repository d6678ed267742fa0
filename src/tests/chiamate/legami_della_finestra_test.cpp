// The call window's ties to the calls over the desktop host on recorded ties: the close button
// hangs up only the current window's call under way, and each connection's policy is decided
// and recorded once the calls exist.
#include "chiamate/legami_della_finestra.hpp"

#include <gtest/gtest.h>

#include "chiamate/chiamata_di_gruppo.hpp"
#include "chiamate/desktop_di_prova.hpp"
#include "chiamate/router.hpp"

namespace qv::desktop::test {
namespace {

namespace ev = chiamata::evento;

struct LegamiDellaFinestra : ::testing::Test, ChiamateDiProva {
  void finestra_corrente(std::optional<std::string> etichetta) {
    std::lock_guard l(chiamate->finestra->lock);
    chiamate->finestra->etichetta = std::move(etichetta);
  }
  void chiama() {
    chiamate::instrada_alla_chiamata(*chiamate, ev::Chiama{"C-1", "anna", "chiave-anna", true, false, false});
    ASSERT_TRUE(chiamate::call_in_progress(*chiamate->chiamata));
  }
};

TEST_F(LegamiDellaFinestra, TheCloseButtonHangsUpOnlyTheCurrentWindowsCallUnderWay) {
  finestra_corrente("chiamata-1");
  // No call: every window goes at once.
  EXPECT_FALSE(chiamate::hang_up_on_close(*chiamate, "chiamata-1"));
  chiama();
  struct Caso {
    std::optional<std::string> corrente;
    std::string chiusa;
  };
  for (const auto& c : std::vector<Caso>{{std::nullopt, "chiamata-1"},
                                         {"chiamata-1", "chiamata-2"},
                                         {"chiamata-1", "principale"},
                                         {"chiamata-1", "chiamata-1 "}}) {
    SCOPED_TRACE(c.chiusa);
    finestra_corrente(c.corrente);
    EXPECT_FALSE(chiamate::hang_up_on_close(*chiamate, c.chiusa));
    EXPECT_TRUE(chiamate::call_in_progress(*chiamate->chiamata));
  }
  finestra_corrente("chiamata-1");
  EXPECT_TRUE(chiamate::hang_up_on_close(*chiamate, "chiamata-1"));
  EXPECT_FALSE(chiamate::call_in_progress(*chiamate->chiamata));
  EXPECT_TRUE(ricordi->aspetta("vista libera"));
}

TEST_F(LegamiDellaFinestra, AGroupCallUnderWayIsHungUpByItsWindowsCloseButtonAndByTheWindowsFailure) {
  finestra_corrente("chiamata-1");
  const auto guasto = chiamate::hang_up_on_window_failure(riferimento, [](std::string) {});
  const std::vector<std::pair<std::string, std::function<void()>>> modi = {
      {"close button", [&] { EXPECT_TRUE(chiamate::hang_up_on_close(*chiamate, "chiamata-1")); }},
      {"window failure", [&] { guasto("chiamata finestra=non-mostrata"); }},
  };
  for (const auto& [modo, chiudi] : modi) {
    SCOPED_TRACE(modo);
    chiamate::ContestoDelGruppo contesto;
    contesto.group_id = "gruppo";
    ASSERT_TRUE(chiamate::avvia_chiamata_di_gruppo(*chiamate, std::move(contesto), false, [](std::string) {}));
    ASSERT_TRUE(chiamate->maglia->attiva());
    chiudi();
    EXPECT_FALSE(chiamate->maglia->attiva());
  }
}

TEST_F(LegamiDellaFinestra, AConnectionsPolicyIsDecidedAndRecordedOnceTheCallsExist) {
  Chiamate* presenti = nullptr;
  auto rapporti = chiamate::reports_to_the_calls([&] { return presenti; }, [] { return static_cast<Nucleo*>(nullptr); },
                                                 [](std::string) {}, [](std::uint64_t) { return std::nullopt; });
  // Before the calls exist: relays only, for the time being.
  const auto prima = rapporti.politica(3);
  EXPECT_TRUE(prima.solo_relay);
  EXPECT_FALSE(prima.definitiva);
  rapporti.segnale({"ice-connessa", 3, 0, false, std::nullopt, std::nullopt, std::nullopt});
  presenti = chiamate.get();
  // No account to read: relays only, recorded in the table.
  EXPECT_TRUE(rapporti.politica(3).solo_relay);
  std::lock_guard l(chiamate->tabella->lock);
  const auto* voce = chiamate->tabella->connessioni.voce(3);
  ASSERT_NE(voce, nullptr);
  EXPECT_TRUE(voce->solo_relay);
}

}  // namespace
}  // namespace qv::desktop::test
