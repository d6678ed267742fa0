// The call window's ties to the calls over the desktop host on recorded ties: the close button
// hangs up only the current window's call under way, and each connection gathers relays only
// until the connection table lets it go direct.
#include "chiamate/legami_della_finestra.hpp"

#include <gtest/gtest.h>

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

TEST_F(LegamiDellaFinestra, AConnectionGathersRelaysOnlyUntilTheTableLetsItGoDirect) {
  Chiamate* presenti = nullptr;
  auto rapporti = chiamate::reports_to_the_calls([&] { return presenti; }, [] { return static_cast<Nucleo*>(nullptr); },
                                                 [](std::string) {}, [](std::uint64_t) { return std::nullopt; });
  // Before the calls exist, and for a connection the table does not know.
  EXPECT_TRUE(rapporti.solo_relay(3));
  rapporti.segnale({"ice-connessa", 3, 0, false, std::nullopt, std::nullopt});
  presenti = chiamate.get();
  EXPECT_TRUE(rapporti.solo_relay(3));
  for (const auto& [solo_relay, atteso] : std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}) {
    {
      std::lock_guard l(chiamate->tabella->lock);
      chiamate->tabella->connessioni.imposta_politica(3, solo_relay, true);
    }
    EXPECT_EQ(rapporti.solo_relay(3), atteso);
  }
  EXPECT_TRUE(rapporti.solo_relay(4));
}

}  // namespace
}  // namespace qv::desktop::test
