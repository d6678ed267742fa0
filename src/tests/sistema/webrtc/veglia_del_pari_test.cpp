// The peer's watch on a clock of the test's own: silence reports a connected call disconnected,
// the peer heard again reports it connected, and the agent's word always passes and restarts it.
#include "sistema/webrtc/veglia_del_pari.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::desktop::test {
namespace {

using webrtc::StatoIce;
using webrtc::VegliaDelPari;
constexpr std::int64_t kSilenzio = VegliaDelPari::kSilenzioMs;

struct Banco {
  std::vector<StatoIce> detti;
  VegliaDelPari veglia{[this](StatoIce s) { detti.push_back(s); }};
};

TEST(VegliaDelPari, SilenceAfterTheConnectionReportsItDisconnectedOnceAndTheVoiceBringsItBack) {
  Banco b;
  b.veglia.dall_agente(StatoIce::Connessa, 1'000);
  b.veglia.sentito(1'020);
  b.veglia.battito(1'020 + kSilenzio - 1);
  EXPECT_EQ(b.detti, std::vector{StatoIce::Connessa});
  b.veglia.battito(1'020 + kSilenzio);
  b.veglia.battito(1'020 + 3 * kSilenzio);
  EXPECT_EQ(b.detti, (std::vector{StatoIce::Connessa, StatoIce::Disconnessa}));
  b.veglia.sentito(30'000);
  b.veglia.battito(30'001);
  b.veglia.battito(30'002);
  EXPECT_EQ(b.detti, (std::vector{StatoIce::Connessa, StatoIce::Disconnessa, StatoIce::Connessa}));
}

TEST(VegliaDelPari, TheSilenceCountsFromTheConnectionNotFromBeforeIt) {
  Banco b;
  b.veglia.sentito(100);
  // Nothing is watched before the agent says connected.
  b.veglia.battito(100 + 2 * kSilenzio);
  b.veglia.dall_agente(StatoIce::Connessa, 100 + 2 * kSilenzio);
  b.veglia.battito(100 + 3 * kSilenzio - 1);
  EXPECT_EQ(b.detti, std::vector{StatoIce::Connessa});
}

TEST(VegliaDelPari, TheAgentsWordPassesAndStopsTheWatchUntilItSaysConnectedAgain) {
  for (StatoIce giu : {StatoIce::Disconnessa, StatoIce::Fallita, StatoIce::Altro}) {
    Banco b;
    b.veglia.dall_agente(StatoIce::Connessa, 0);
    b.veglia.battito(kSilenzio);
    b.veglia.dall_agente(giu, kSilenzio + 1);
    // Not connected by the agent's word: no silence is reported, nor a return.
    b.veglia.battito(3 * kSilenzio);
    b.veglia.sentito(3 * kSilenzio);
    b.veglia.battito(3 * kSilenzio + 1);
    EXPECT_EQ(b.detti, (std::vector{StatoIce::Connessa, StatoIce::Disconnessa, giu}));
    // Connected again (a restart that worked): watched from then on, afresh.
    b.veglia.dall_agente(StatoIce::Connessa, 4 * kSilenzio);
    b.veglia.battito(5 * kSilenzio - 1);
    b.veglia.battito(5 * kSilenzio);
    EXPECT_EQ(b.detti, (std::vector{StatoIce::Connessa, StatoIce::Disconnessa, giu, StatoIce::Connessa,
                                    StatoIce::Disconnessa}));
  }
}

}  // namespace
}  // namespace qv::desktop::test
