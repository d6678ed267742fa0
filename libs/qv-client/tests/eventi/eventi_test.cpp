#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qv/client/eventi/eventi.hpp"

namespace qv::client {
namespace {

// Numbered events: the number rides in the reason's text.
ClientEvent numerato(int n) {
  return eventi::Disconnected{ErroreDellEvento{std::to_string(n), "rete", {}}};
}
int numero(const ClientEvent& e) { return std::stoi(std::get<eventi::Disconnected>(e).errore->testo); }

TEST(EventRing, KeepsTheNewestThousandInOrder) {
  EventRing ring;
  for (int i = 1; i <= 1001; ++i) ring.push(numerato(i));
  auto drained = ring.drain();
  ASSERT_EQ(drained.size(), EventRing::kCapienza);
  for (std::size_t i = 0; i < drained.size(); ++i) EXPECT_EQ(numero(drained[i]), static_cast<int>(i) + 2);
}

TEST(EventRing, ADrainTakesEveryEventOnce) {
  EventRing ring;
  EXPECT_TRUE(ring.drain().empty());
  for (int i = 0; i < 3; ++i) ring.push(numerato(i));
  auto first = ring.drain();
  ASSERT_EQ(first.size(), 3U);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(numero(first[static_cast<std::size_t>(i)]), i);
  EXPECT_TRUE(ring.drain().empty());
}

TEST(EventRing, EventsPushedDuringDrainsAreNotLost) {
  EventRing ring;
  constexpr int kPerThread = 300;
  std::atomic<bool> done{false};
  std::vector<int> seen;
  std::thread reader([&] {
    while (!done) {
      for (auto& e : ring.drain()) seen.push_back(numero(e));
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t) {
    writers.emplace_back([&ring, t] {
      for (int i = 0; i < kPerThread; ++i) ring.push(numerato(t * kPerThread + i));
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  for (auto& e : ring.drain()) seen.push_back(numero(e));
  ASSERT_EQ(seen.size(), 2U * kPerThread);
  // Each writer's events keep its order.
  int last[2] = {-1, -1};
  for (int n : seen) {
    int t = n / kPerThread;
    EXPECT_GT(n, last[t]);
    last[t] = n;
  }
}

// Each wait here is far longer than the test: only a push, or the stop with a wake, ends it.
TEST(EventRing, AWaitEndsOnAPushOrOnItsStopAndAWake) {
  using namespace std::chrono_literals;
  EventRing ring;
  std::atomic<bool> fermo{false};
  for (int i = 0; i < 3; ++i) {
    std::thread lettore([&] { ring.wait_for_event(1h, fermo); });
    ring.push(numerato(i));
    lettore.join();
    auto drained = ring.drain();
    ASSERT_EQ(drained.size(), 1U);
    EXPECT_EQ(numero(drained[0]), i);
  }
  std::thread fermato([&] { ring.wait_for_event(1h, fermo); });
  fermo = true;
  ring.wake();
  fermato.join();
  // A stop already set does not wait at all; a wait with nothing to end it ends with its time.
  ring.wait_for_event(1h, fermo);
  std::atomic<bool> mai{false};
  ring.wait_for_event(1ms, mai);
}

TEST(DisconnectedEvent, CarriesTheErrorsThreeFaces) {
  auto e = disconnected_event(errore<Codice::server>(std::uint16_t{426}, "vecchio"));
  EXPECT_EQ(std::get<eventi::Disconnected>(e).errore,
            (ErroreDellEvento{"il server ha risposto 426: vecchio", "aggiornamento_richiesto", {"426", "vecchio"}}));
}

}  // namespace
}  // namespace qv::client
