// The peer's watch on a clock of the test's own: connected is reported only once the agent is and
// the peer has proved its certificate, a handshake that does not end in time fails the
// connection, a refused peer is never connected; silence reports a connected call disconnected,
// the peer heard again reports it connected, and the agent's word always passes and restarts it.
#include "sistema/webrtc/veglia_del_pari.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::desktop::test {
namespace {

using webrtc::StatoIce;
using webrtc::VegliaDelPari;
constexpr std::int64_t kSilenzio = VegliaDelPari::kSilenzioMs;

constexpr std::int64_t kStrettaDiMano = VegliaDelPari::kStrettaDiManoMs;

struct Banco {
  std::vector<StatoIce> detti;
  VegliaDelPari veglia{[this](StatoIce s) { detti.push_back(s); }};
};

// A watch whose peer proved its certificate before ICE connected.
struct BancoProvato : Banco {
  BancoProvato() { veglia.provato(0); }
};

TEST(VegliaDelPari, ConnectedIsReportedOnceTheAgentIsConnectedAndThePeerProvedInEitherOrder) {
  Banco b;
  b.veglia.dall_agente(StatoIce::Connessa, 1'000);
  b.veglia.battito(1'500);
  EXPECT_EQ(b.detti, std::vector<StatoIce>{});
  b.veglia.provato(1'600);
  b.veglia.provato(1'700);
  EXPECT_EQ(b.detti, std::vector{StatoIce::Connessa});
  // The silence counts from the proof.
  b.veglia.battito(1'600 + kSilenzio - 1);
  EXPECT_EQ(b.detti, std::vector{StatoIce::Connessa});

  Banco c;
  c.veglia.provato(1'000);
  EXPECT_EQ(c.detti, std::vector<StatoIce>{});
  c.veglia.dall_agente(StatoIce::Connessa, 2'000);
  EXPECT_EQ(c.detti, std::vector{StatoIce::Connessa});
}

// The bound counts from ICE connecting; past it the connection has failed, once, and a proof that
// comes later connects nothing.
TEST(VegliaDelPari, AHandshakeThatHasNotEndedWithinTheBoundFailsTheConnectionOnce) {
  Banco b;
  b.veglia.battito(3 * kStrettaDiMano);
  b.veglia.dall_agente(StatoIce::Connessa, 1'000);
  b.veglia.battito(1'000 + kStrettaDiMano - 1);
  EXPECT_EQ(b.detti, std::vector<StatoIce>{});
  b.veglia.battito(1'000 + kStrettaDiMano);
  b.veglia.battito(1'000 + 2 * kStrettaDiMano);
  EXPECT_EQ(b.detti, std::vector{StatoIce::Fallita});
  b.veglia.provato(1'000 + 2 * kStrettaDiMano);
  b.veglia.dall_agente(StatoIce::Connessa, 1'000 + 2 * kStrettaDiMano);
  EXPECT_EQ(b.detti, std::vector{StatoIce::Fallita});
}

// Whoever holds the connection is told of the refusal apart: the watch only never says connected,
// before or after a restart, and has no handshake to wait for.
TEST(VegliaDelPari, ARefusedPeerIsNeverReportedConnected) {
  Banco prima;
  prima.veglia.dall_agente(StatoIce::Connessa, 0);
  prima.veglia.rifiutato();
  prima.veglia.provato(1);
  prima.veglia.battito(2 * kStrettaDiMano);
  EXPECT_EQ(prima.detti, std::vector<StatoIce>{});

  BancoProvato dopo;
  dopo.veglia.dall_agente(StatoIce::Connessa, 0);
  dopo.veglia.rifiutato();
  dopo.veglia.dall_agente(StatoIce::Disconnessa, 1);
  dopo.veglia.dall_agente(StatoIce::Connessa, 2);
  dopo.veglia.battito(2 * kStrettaDiMano);
  EXPECT_EQ(dopo.detti, (std::vector{StatoIce::Connessa, StatoIce::Disconnessa}));
}

TEST(VegliaDelPari, SilenceAfterTheConnectionReportsItDisconnectedOnceAndTheVoiceBringsItBack) {
  BancoProvato b;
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
  BancoProvato b;
  b.veglia.sentito(100);
  // Nothing is watched before the agent says connected.
  b.veglia.battito(100 + 2 * kSilenzio);
  b.veglia.dall_agente(StatoIce::Connessa, 100 + 2 * kSilenzio);
  b.veglia.battito(100 + 3 * kSilenzio - 1);
  EXPECT_EQ(b.detti, std::vector{StatoIce::Connessa});
}

TEST(VegliaDelPari, TheAgentsWordPassesAndStopsTheWatchUntilItSaysConnectedAgain) {
  for (StatoIce giu : {StatoIce::Disconnessa, StatoIce::Fallita, StatoIce::Altro}) {
    BancoProvato b;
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
