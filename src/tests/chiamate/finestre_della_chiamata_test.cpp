// The call-window thread on the headless shell: a delivery that presents opens "chiamata-1" with
// its actions queued from the last "presenta" and wakes the page; a later one queues and wakes
// again; a closing hides the window at once and destroys it later; the next presentation opens
// "chiamata-2". And how a delivery is read.

#include "chiamate/finestre_della_chiamata.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "sistema/guscio/senza_testa.hpp"
#include "sistema/webrtc/connessione_finta.hpp"

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;

std::vector<chiamata::AzioneMedia> lotto(const std::vector<std::string_view>& cose) {
  std::vector<chiamata::AzioneMedia> azioni;
  for (auto cosa : cose) azioni.push_back(chiamata::azione_media_semplice(std::string(cosa)));
  return azioni;
}

TEST(LetturaDelLotto, AClosingCountsOnlyWhenNoPresentationFollowsIt) {
  struct Caso {
    std::vector<std::string_view> cose;
    bool presenta;
    bool chiudi;
  };
  for (const auto& c : std::vector<Caso>{{{"audio"}, false, false},
                                         {{"presenta", "audio"}, true, false},
                                         {{"chiudi-finestra"}, false, true},
                                         {{"chiudi-finestra", "presenta"}, true, false},
                                         {{"presenta", "chiudi-finestra"}, true, true}}) {
    const auto letto = chiamate::read_batch(lotto(c.cose));
    EXPECT_EQ(letto.presenta, c.presenta);
    EXPECT_EQ(letto.chiudi, c.chiudi);
  }
}

struct FinestreDellaChiamata : ::testing::Test {
  guscio::GuscioSenzaTesta guscio{[](guscio::Invocazione) {}};
  chiamate::FinestraCorrente corrente;
  chiamate::CanaleDellaFinestra canale;
  std::atomic<int> fallite{0};
  std::atomic<bool> finito{false};
  // The close button keeps the window open while `tieni` says so.
  std::atomic<bool> tieni{false};
  std::vector<std::string> chiuse;  // on the UI thread only
  chiamate::CompagniDellaFinestra compagni{[this](std::string) { ++fallite; }, nullptr, [this](const std::string& etichetta) {
                                             chiuse.push_back(etichetta);
                                             return tieni.load();
                                           }};
  std::thread filo{[this] {
    chiamate::gestisci_finestre_della_chiamata(guscio, corrente, canale, compagni);
    finito = true;
  }};

  ~FinestreDellaChiamata() override {
    canale.chiudi();
    // The thread's last window work waits on this, the UI thread.
    while (!finito) {
      guscio.gira();
      std::this_thread::sleep_for(1ms);
    }
    filo.join();
  }

  // Turns the UI loop until the condition holds, for at most a minute.
  bool fino_a(const std::function<bool()>& condizione) {
    const auto limite = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < limite) {
      guscio.gira();
      if (condizione()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  std::size_t sveglie(std::string_view etichetta) {
    const auto scritti = guscio.valutati(etichetta);
    return static_cast<std::size_t>(std::count(scritti.begin(), scritti.end(), std::string(chiamate::kScriptSveglia)));
  }
  std::vector<std::string> in_coda() {
    std::lock_guard l(corrente.lock);
    std::vector<std::string> cose;
    for (const auto& a : corrente.azioni) cose.push_back(a.cosa);
    return cose;
  }
};

TEST_F(FinestreDellaChiamata, APresentationOpensTheWindowAndAClosingDestroysItLater) {
  canale.manda(lotto({"audio", "presenta", "offerta"}));
  ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") == 1; }));
  EXPECT_EQ(in_coda(), (std::vector<std::string>{"presenta", "offerta"}));
  {
    std::lock_guard l(corrente.lock);
    EXPECT_EQ(corrente.etichetta, std::optional<std::string>("chiamata-1"));
  }
  canale.manda(lotto({"muto"}));
  canale.manda(chiamate::Sveglia{});
  ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") == 3; }));
  EXPECT_EQ(in_coda(), (std::vector<std::string>{"presenta", "offerta", "muto"}));
  canale.manda(lotto({"chiudi-finestra"}));
  ASSERT_TRUE(fino_a([&] { return !guscio.visibile("chiamata-1"); }));
  ASSERT_TRUE(fino_a([&] { return !guscio.esiste("chiamata-1"); }));
  EXPECT_EQ(in_coda(), std::vector<std::string>{});
  canale.manda(lotto({"presenta"}));
  ASSERT_TRUE(fino_a([&] { return guscio.esiste("chiamata-2") && sveglie("chiamata-2") == 1; }));
  EXPECT_EQ(fallite, 0);
}

TEST_F(FinestreDellaChiamata, TheCloseButtonAsksWithTheWindowsLabelWhetherItStays) {
  canale.manda(lotto({"presenta"}));
  ASSERT_TRUE(fino_a([&] { return sveglie("chiamata-1") == 1; }));
  tieni = true;
  EXPECT_TRUE(guscio.chiudi("chiamata-1"));
  EXPECT_TRUE(guscio.esiste("chiamata-1"));
  tieni = false;
  EXPECT_FALSE(guscio.chiudi("chiamata-1"));
  EXPECT_FALSE(guscio.esiste("chiamata-1"));
  EXPECT_EQ(chiuse, (std::vector<std::string>{"chiamata-1", "chiamata-1"}));
}

// With a media stack, each delivery is played as the current window takes it, and the
// window's end closes its connections.
TEST(FinestreConIMedia, EachDeliveryIsPlayedFromTheWindowsQueueAndTheWindowsEndClosesItsConnections) {
  guscio::GuscioSenzaTesta guscio{[](guscio::Invocazione) {}};
  chiamate::FinestraCorrente corrente;
  chiamate::CanaleDellaFinestra canale;
  webrtc::FabbricaFinta fabbrica;
  chiamate::RapportiDeiMedia rapporti;
  rapporti.segnale = [](chiamate::SegnaleDellaFinestra) {};
  rapporti.misure = [](chiamata::evento::Misure) {};
  rapporti.log_line = [](std::string) {};
  // Direct, so that a connection without servers is built at once.
  rapporti.server_per = [](std::uint64_t) { return std::nullopt; };
  rapporti.politica = [](std::uint64_t) { return chiamate::PoliticaDellaConnessione{false, true}; };
  chiamate::MediaDellaFinestra media({fabbrica.apri(), false, {}, {}, {}}, rapporti);
  std::atomic<bool> finito{false};
  std::thread filo([&] {
    chiamate::gestisci_finestre_della_chiamata(guscio, corrente, canale, {[](std::string) {}, &media, {}});
    finito = true;
  });
  const auto gira_fino_a = [&](const std::function<bool()>& condizione) {
    const auto limite = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < limite) {
      guscio.gira();
      if (condizione()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  const auto costruisci = [](std::uint64_t conn) {
    auto a = chiamata::azione_media_semplice("costruisci");
    a.conn = conn;
    return a;
  };
  const auto aperte = [&] { return fabbrica.connessioni().size(); };
  const auto chiusa = [&](std::size_t i) { return fabbrica.connessioni()[i]->registro().chiusa; };

  canale.manda(std::vector<chiamata::AzioneMedia>{chiamata::azione_media_semplice("presenta"), costruisci(1)});
  EXPECT_TRUE(gira_fino_a([&] { return aperte() == 1; }));
  {
    std::lock_guard l(corrente.lock);
    EXPECT_TRUE(corrente.azioni.empty());
  }
  // A new window replaces the old one and its connections.
  canale.manda(std::vector<chiamata::AzioneMedia>{chiamata::azione_media_semplice("presenta"), costruisci(2)});
  EXPECT_TRUE(gira_fino_a([&] { return aperte() == 2 && chiusa(0) && guscio.esiste("chiamata-2"); }));
  EXPECT_FALSE(chiusa(1));
  canale.manda(std::vector<chiamata::AzioneMedia>{chiamata::azione_media_semplice("chiudi-finestra")});
  EXPECT_TRUE(gira_fino_a([&] { return chiusa(1); }));
  canale.chiudi();
  EXPECT_TRUE(gira_fino_a([&] { return finito.load(); }));
  filo.join();
}

}  // namespace
}  // namespace qv::desktop::test
