/*
 * Runs a long random conversation between two linked ratchet sessions and checks that a message
 * which arrives opens once, to the text it was sealed from. One seeded generator feeds both the
 * keys and the choices of the loop, so a failing run can be repeated. Sealed messages wait in the
 * sender's outbox, from which they are delivered out of order or dropped; opened ones are kept by
 * the receiver for later replay. At the end both outboxes are drained, so that messages sent can
 * be balanced against those opened and lost.
 */
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "one_to_one_fixture.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"

namespace qv::protocol {
namespace {

using namespace qv::protocol::test;

// Two devices exchange messages over a network that reorders within a window, loses and
// duplicates them; each side stores and reloads its session at random moments.
class Network {
 public:
  explicit Network(std::uint64_t seed) : rng_(seed) {}

  // Joins four random bytes, highest first, and reduces them modulo below, so the result runs from
  // 0 to below - 1. A below of zero would divide by zero, which is why the loop skips empty lists
  // before drawing an index.
  std::uint32_t draw(std::uint32_t below) {
    auto bytes = rng_.array<4>();
    std::uint32_t v = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                      (std::uint32_t{bytes[2]} << 8) | bytes[3];
    return v % below;
  }
  RandomSource& rng() { return rng_; }

 private:
  SeededRandom rng_;
};

struct InFlight {
  std::string text;
  RatchetMessage message;
};

// The outbox holds what this side has sealed, while delivered and opened describe what it has
// received from the other.
struct Side {
  OneToOneSession session;
  std::deque<InFlight> outbox;
  std::vector<InFlight> delivered;
  std::set<std::string> opened;
  std::size_t sent = 0;
};

constexpr std::size_t kWindow = 12;
const Bytes kExtra = to_bytes("bound clear fields");

void reload(Side& side) {
  auto restored = session_from_stored(session_to_stored(side.session));
  ASSERT_TRUE(restored) << restored.error().debug();
  side.session = std::move(*restored);
}

void deliver(Network& net, Side& to, const InFlight& item) {
  auto opened = ratchet_decrypt(to.session.ratchet, item.message, kExtra, net.rng());
  ASSERT_TRUE(opened) << item.text << ": " << opened.error().debug();
  EXPECT_EQ(as_text(*opened), item.text);
  EXPECT_TRUE(to.opened.insert(item.text).second) << item.text << " opened twice";
}

// Replays a message that has already opened. Refusal alone is not enough: the failed attempt must
// also leave the ratchet equal to the copy taken before it.
void deliver_again(Network& net, Side& to, const InFlight& item) {
  RatchetState before = to.session.ratchet;
  auto opened = ratchet_decrypt(to.session.ratchet, item.message, kExtra, net.rng());
  EXPECT_FALSE(opened) << item.text << " opened twice";
  EXPECT_TRUE(to.session.ratchet == before);
}

TEST(RatchetSimulation, ReorderingLossDuplicationAndReloadsInBothDirections) {
  Network net(2026);
  Party alice(net.rng(), RealmId::public_realm());
  Party bob(net.rng(), RealmId::public_realm());
  PublishedPreKeys bob_keys(net.rng(), bob);
  auto pair = open_session_pair(net.rng(), alice, bob, bob_keys, true);
  Side sides[2];
  sides[0].session = std::move(pair.initiator);
  sides[1].session = std::move(pair.responder);

  std::size_t lost = 0;
  std::size_t duplicates = 0;
  std::size_t reloads = 0;
  std::size_t total_opened = 0;
  const std::size_t kMessages = 3000;
  while (sides[0].sent + sides[1].sent < kMessages) {
    std::size_t who = net.draw(2);
    Side& from = sides[who];
    Side& to = sides[1 - who];
    std::uint32_t action = net.draw(100);

    // An outbox with more than 12 messages fails this test, and as a draw below 45 is also below
    // 88, the turn becomes a delivery. A burst can therefore take an outbox from 12 to 16 at most.
    if (action < 45 && from.outbox.size() <= kWindow) {
      // The responder has no sending chain until the first message reaches it.
      if (!from.session.ratchet.send_chain) continue;
      for (std::uint32_t burst = 1 + net.draw(4); burst > 0; --burst) {
        // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        std::string text = (who == 0 ? "a" : "b") + std::to_string(from.sent++);
#pragma GCC diagnostic pop
        auto sealed = ratchet_encrypt(from.session.ratchet, to_bytes(text), kExtra);
        ASSERT_TRUE(sealed);
        from.outbox.push_back({text, std::move(*sealed)});
      }
    } else if (action < 88) {
      if (from.outbox.empty()) continue;
      std::size_t pick = net.draw(static_cast<std::uint32_t>(std::min(from.outbox.size(), kWindow)));
      InFlight item = std::move(from.outbox[pick]);
      from.outbox.erase(from.outbox.begin() + static_cast<std::ptrdiff_t>(pick));
      if (net.draw(100) < 4) {
        ++lost;
        continue;
      }
      // An ASSERT inside the helper returns only from the helper, so this macro is needed to end
      // the test as well.
      ASSERT_NO_FATAL_FAILURE(deliver(net, to, item));
      ++total_opened;
      to.delivered.push_back(std::move(item));
    } else if (action < 94) {
      if (to.delivered.empty()) continue;
      ++duplicates;
      ASSERT_NO_FATAL_FAILURE(
          deliver_again(net, to, to.delivered[net.draw(static_cast<std::uint32_t>(to.delivered.size()))]));
    } else {
      ++reloads;
      ASSERT_NO_FATAL_FAILURE(reload(from));
    }
  }
  for (Side& side : sides) {
    Side& to = &side == &sides[0] ? sides[1] : sides[0];
    // Nothing is dropped here, so whatever was sent ends up counted either as opened or as lost.
    while (!side.outbox.empty()) {
      ASSERT_NO_FATAL_FAILURE(deliver(net, to, side.outbox.front()));
      ++total_opened;
      side.outbox.pop_front();
    }
  }
  EXPECT_EQ(total_opened + lost, sides[0].sent + sides[1].sent);
  EXPECT_GT(lost, 0u);
  EXPECT_GT(duplicates, 0u);
  EXPECT_GT(reloads, 0u);
  EXPECT_GT(sides[0].session.ratchet.passi, 100u);
  EXPECT_GT(sides[1].session.ratchet.passi, 100u);
  // Keys of lost messages wait in the store, within its bound.
  EXPECT_LE(sides[0].session.ratchet.skipped.size(), kMaxSkippedKeys);
  EXPECT_LE(sides[1].session.ratchet.skipped.size(), kMaxSkippedKeys);
}

}  // namespace
}  // namespace qv::protocol
