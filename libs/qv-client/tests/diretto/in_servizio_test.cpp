#include "diretto/in_servizio.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::client::test {
namespace {

struct InServizio : testing::Test {
  // Serves `peer` for attachment "a" when it fits and the quota says `quota`.
  std::optional<ServingGuard> start(const std::string& peer, bool quota = true, const std::string& allegato = "a") {
    quota_chiesta = false;
    return start_serving(registro, {peer, allegato}, [&] {
      quota_chiesta = true;
      return quota;
    });
  }
  std::vector<CoppiaInServizio> pairs() {
    std::lock_guard lock(registro->mutex);
    return registro->serving_now;
  }

  std::shared_ptr<RegistroInServizio> registro = std::make_shared<RegistroInServizio>();
  bool quota_chiesta = false;
};

TEST_F(InServizio, AnExchangeFitsBesideAtMostThreeOthersAndNoneOfItsPeer) {
  struct Caso {
    const char* nome;
    std::vector<std::string> in_corso;
    std::string peer;
    bool sta;
    bool quota;
  };
  const std::vector<Caso> casi{
      {"nothing served", {}, "bea", true, true},
      {"a fourth beside three", {"bea", "cloe", "dario"}, "elsa", true, true},
      {"a fifth beside four", {"bea", "cloe", "dario", "elsa"}, "fabio", false, true},
      {"a second of one peer", {"bea"}, "bea", false, true},
      {"a second of one peer among others", {"cloe", "bea"}, "bea", false, true},
      {"one that fits and the quota refuses", {"cloe"}, "bea", true, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    registro = std::make_shared<RegistroInServizio>();
    std::vector<ServingGuard> tenute;
    for (const auto& p : c.in_corso) {
      auto g = start(p, true, "altro");
      ASSERT_TRUE(g);
      tenute.push_back(std::move(*g));
    }
    EXPECT_EQ(serve_would_fit(*registro, c.peer), c.sta);
    const auto g = start(c.peer, c.quota);
    EXPECT_EQ(g.has_value(), c.sta && c.quota);
    // An offer that does not fit spends none of the peer's serves.
    EXPECT_EQ(quota_chiesta, c.sta);
    EXPECT_EQ(pairs().size(), c.in_corso.size() + (g ? 1 : 0));
  }
}

TEST_F(InServizio, OnlyTheLastHolderOfAPlaceFreesIt) {
  std::map<std::string, std::optional<ServingGuard>> tenute;
  for (const char* p : {"bea", "cloe", "dario", "elsa"}) tenute.emplace(p, start(p));
  ASSERT_EQ(pairs().size(), 4U);
  EXPECT_FALSE(start("fabio"));

  // Handed on to the thread that serves, the place stays taken.
  std::optional<ServingGuard> spostata;
  spostata.emplace(std::move(*tenute["bea"]));
  tenute["bea"].reset();
  EXPECT_EQ(pairs().size(), 4U);
  EXPECT_FALSE(start("bea"));
  spostata.reset();
  EXPECT_EQ(pairs(), (std::vector<CoppiaInServizio>{{"cloe", "a"}, {"dario", "a"}, {"elsa", "a"}}));
  const auto fabio = start("fabio");
  EXPECT_TRUE(fabio);
  EXPECT_EQ(pairs().size(), 4U);
}


constexpr std::uint64_t kIntervallo = 60'000;

TEST(UltimeOfferte, APeersOfferPassesOnceItsIntervalIsOverWhateverCameBetween) {
  struct Caso {
    const char* nome;
    // Offers of "bea" (ms after the first, which passes), then what the last one meets.
    std::vector<std::uint64_t> dopo;
    bool passa;
    std::uint64_t intervallo = kIntervallo;
  };
  const std::vector<Caso> casi{
      {"just within the interval", {59'999}, false},
      {"at the interval", {60'000}, true},
      // A dropped offer starts no interval of its own.
      {"dropped ones between", {1, 30'000, 59'999, 60'000}, true},
      {"the interval counts from the last that passed", {60'000, 119'999}, false},
      {"no interval", {0}, true, 0},
      // A clock that went back counts as no time passed.
      {"earlier than the last", {static_cast<std::uint64_t>(-1)}, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    UltimeOfferte ultime;
    const std::uint64_t inizio = 1'000'000;
    ASSERT_TRUE(offer_rate_admit(ultime, "bea", inizio, c.intervallo));
    bool passata = true;
    for (const auto d : c.dopo) passata = offer_rate_admit(ultime, "bea", inizio + d, c.intervallo);
    EXPECT_EQ(passata, c.passa);
    // Another peer has an interval of its own.
    EXPECT_TRUE(offer_rate_admit(ultime, "cloe", inizio + 1, c.intervallo));
  }
}

TEST(UltimeOfferte, AFullMapTakesANewPeerOnlyOnceSomeIntervalIsOver) {
  UltimeOfferte ultime;
  for (std::size_t i = 0; i < kPariRicordati; ++i) {
    ASSERT_TRUE(offer_rate_admit(ultime, fmt::format("pari{}", i), i, kIntervallo));
  }
  EXPECT_FALSE(offer_rate_admit(ultime, "nuovo", kIntervallo - 1, kIntervallo));
  // A peer remembered is still taken at its interval's end, with the map full.
  EXPECT_TRUE(offer_rate_admit(ultime, "pari255", 255 + kIntervallo, kIntervallo));
  EXPECT_EQ(ultime.last_offer_by_peer.size(), kPariRicordati);
  // Past the first two peers' intervals, those two are forgotten and the new peer is taken.
  EXPECT_TRUE(offer_rate_admit(ultime, "nuovo", 1 + kIntervallo, kIntervallo));
  EXPECT_EQ(ultime.last_offer_by_peer.size(), kPariRicordati - 1);
  EXPECT_FALSE(ultime.last_offer_by_peer.contains("pari0"));
  EXPECT_FALSE(ultime.last_offer_by_peer.contains("pari1"));
  EXPECT_TRUE(ultime.last_offer_by_peer.contains("pari2"));
}

}  // namespace
}  // namespace qv::client::test
