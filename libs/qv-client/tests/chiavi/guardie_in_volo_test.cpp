
/*
 * Checks the guards held while deliveries and session changes are under way.
 * deliveries_in_progress counts deliveries per user and device, a marker in the store names by
 * token the delivery that wrote it, and sessions_in_use holds the sends waiting for a session. The
 * tests set these up by hand, then release them and look at what remains or who wakes. The waits
 * run either on the client's runtime with real pauses, or on a virtual clock where the order of
 * steps is fixed.
 */
#include <chrono>
#include <thread>

#include "prova_client.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/invio.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

const Uuid kDispositivo = *Uuid::parse("2b5c6f3e-1f7a-4c2d-9e8b-2a1d3c4b5e6f");
using SealedOrNot = std::expected<std::optional<protocol::Envelope>, ClientError>;

struct Guardie : ::testing::Test {
  Guardie() : client(test::apri(test::config_di_prova())) {}
  Engine& engine() { return test_engine(client); }
  void segna(const std::string& token) {
    // Three lines: a number, the token of the delivery that writes the marker, and a path.
    // clear_envelope_in_progress goes by the token.
    const std::string testo = "1700000000000\n" + token + "\npubblico/giulia";
    ASSERT_TRUE(store::meta_put(*engine().store.lock(), delivery_marker_key(kDispositivo), as_bytes(testo)));
  }
  bool segnata() { return store::meta_get(*engine().store.lock(), delivery_marker_key(kDispositivo))->has_value(); }

  Client client;
};

TEST_F(Guardie, EachReleaseOfADeliveryCountsDown) {
  (*engine().chiavi.guardie().deliveries_in_progress.lock())[{"giulia", kDispositivo}] = 2;
  // No marker is stored here, so the count goes down without one. At zero the entry is erased, not
  // left at 0.
  clear_envelope_in_progress(engine(), {"giulia", kDispositivo, "a"});
  EXPECT_EQ(engine().chiavi.guardie().deliveries_in_progress.lock()->at({"giulia", kDispositivo}), 1U);
  clear_envelope_in_progress(engine(), {"giulia", kDispositivo, "a"});
  EXPECT_TRUE(engine().chiavi.guardie().deliveries_in_progress.lock()->empty());
}

TEST_F(Guardie, OnlyTheDeliveryThatWroteTheMarkerRemovesIt) {
  segna("secondo");
  clear_envelope_in_progress(engine(), {"giulia", kDispositivo, "primo"});
  EXPECT_TRUE(segnata());
  clear_envelope_in_progress(engine(), {"giulia", kDispositivo, "secondo"});
  EXPECT_FALSE(segnata());
}

TEST_F(Guardie, ADamagedMarkerStays) {
  // The token t matches, yet the marker stays, since its first line is not a number and its last
  // is empty.
  ASSERT_TRUE(store::meta_put(*engine().store.lock(), delivery_marker_key(kDispositivo), as_bytes(std::string("x\nt\n"))));
  clear_envelope_in_progress(engine(), {"giulia", kDispositivo, "t"});
  EXPECT_TRUE(segnata());
}

TEST_F(Guardie, ASessionReleasedReachesItsOwnWaiterBehindOthers) {
  // Two sends wait for two sessions; the second to wait is the one released first.
  const protocol::IdentityAddress address{protocol::RealmId::public_realm(), kDispositivo};
  const Uuid altro = Uuid::random();
  // An entry means the session is in use, and its value holds the sends that wait for it, at first
  // none.
  engine().chiavi.guardie().sessions_in_use.lock()->try_emplace({address, kDispositivo});
  engine().chiavi.guardie().sessions_in_use.lock()->try_emplace({address, altro});
  const protocol::MessageBody body{protocol::MessageBody::Text{"x", std::nullopt, std::nullopt, {}, std::nullopt}};
  auto aspetta = [&](const Uuid& device) {
    return boost::asio::co_spawn(client.runtime().executor(),
                                 encrypt_for_device(engine(), address, device, body, "uid", std::nullopt),
                                 boost::asio::use_future);
  };
  auto primo = aspetta(kDispositivo);
  // The pause gives the first send time to start waiting before the second, so the one released
  // first is not the one that has waited longest.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto secondo = aspetta(altro);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release_session_guard(engine(), {address, altro});
  ASSERT_EQ(secondo.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // A wait of 0 just polls: the first send must still be held, because its own session is in use.
  EXPECT_EQ(primo.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release_session_guard(engine(), {address, kDispositivo});
  ASSERT_EQ(primo.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Sends run one at a time on a context of the test's own, on a clock that moves only when
// nothing else can run, so that the order of each step is the test's.
struct SendsInTurn : ::testing::Test {
  SendsInTurn() : client(test::apri(test::config_di_prova(), con_orologio())) {
    // The session is in use from the start, so a send has to wait until it is released or the
    // deadline passes.
    engine().chiavi.guardie().sessions_in_use.lock()->try_emplace({address, kDispositivo});
  }
  ClientServices con_orologio() {
    ClientServices services;
    services.orologio = orologio;
    return services;
  }
  Engine& engine() { return test_engine(client); }
  boost::asio::awaitable<SealedOrNot> send() {
    co_return co_await encrypt_for_device(engine(), address, kDispositivo, body, "uid", std::nullopt);
  }

  // Declared before client, whose initialiser calls con_orologio and reads this member; members
  // are built in the order they are declared.
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  Client client;
  boost::asio::io_context ctx;
  const protocol::IdentityAddress address{protocol::RealmId::public_realm(), Uuid::random()};
  const protocol::MessageBody body{protocol::MessageBody::Text{"x", std::nullopt, std::nullopt, {}, std::nullopt}};
};

TEST_F(SendsInTurn, AReleaseBetweenTheSecondSendersCheckAndWaitWakesBoth) {
  // The first sender already waits; the guard goes between the second one's check and its wait.
  int waits = 0;
  // Runs after a send has found the session in use and before it waits. The release on the second
  // call wakes the first send, and the second must notice that the guard is gone, or it would
  // sleep until the deadline with nobody left to wake it.
  engine().chiavi.guardie().before_session_wait = [&] {
    if (++waits == 2) release_session_guard(engine(), {address, kDispositivo});
  };
  std::vector<bool> done;
  const auto began = orologio->adesso();
  for (int i = 0; i < 2; ++i) {
    // has_value speaks of the outer expected: the send ended without an error, with or without an
    // envelope.
    boost::asio::co_spawn(ctx, send(), [&](std::exception_ptr, SealedOrNot r) { done.push_back(r.has_value()); });
  }
  esecuzione::corri_finche(ctx, *orologio, [&] { return done.size() == 2; }, esecuzione::Durata::zero());
  EXPECT_EQ(done, (std::vector<bool>{true, true}));
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(orologio->adesso(), began) << "neither send waited for the deadline";
  // The next send does not wait at all.
  EXPECT_TRUE(esecuzione::corri(ctx, *orologio, send()).has_value());
  EXPECT_EQ(waits, 2);
}

TEST_F(SendsInTurn, AReplacementThatNeverEndsHoldsASendOnlyUntilTheDeadline) {
  const auto began = orologio->adesso();
  EXPECT_TRUE(esecuzione::corri(ctx, *orologio, send()).has_value());
  // Nothing releases the session, so the send goes ahead by itself after exactly
  // kAttesaDellAdozione and still succeeds.
  EXPECT_EQ(orologio->adesso() - began, esecuzione::Durata(kAttesaDellAdozione));
  // at() would throw if the entry were gone, so this also shows that the guard outlives the send
  // that gave up.
  EXPECT_TRUE(engine().chiavi.guardie().sessions_in_use.lock()->at({address, kDispositivo}).empty())
      << "the send that gave up is no longer registered";
}

}  // namespace
}  // namespace qv::client
