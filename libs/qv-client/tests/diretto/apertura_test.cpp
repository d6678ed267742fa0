// Two devices opening a direct stream through their bytes alone: both learn who is at the
// other end, a delivery and its receipt cross; a contact posing as another is refused at the
// greeting, and a stream that breaks is told why.
#include "diretto/apertura.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dispositivi_di_prova.hpp"

namespace qv::client::test {
namespace {

using protocol::FrameDiretto;
using protocol::PercheBasta;

// Every device knows the verified lists of these three.
struct Vicinato {
  Dispositivo alice = device(1);
  Dispositivo bob = device(2);
  Dispositivo mallory = device(3);
  // Caller and listener both start from this key. Holding it is enough to reach Bob, not to be
  // accepted by him.
  Key32 chiave_di_bob{};

  Vicinato() { chiave_di_bob.fill(0x5b); }

  // `who` supplies the secret seed and `claimed` the identity declared, so the two can be made to
  // disagree. The result points into this object and into `who`, and both must outlive it. An
  // address outside the three gives null.
  QuestoDispositivo as(const Dispositivo& who, const IdentitaDiretta& claimed) const {
    return {claimed, &who.seme, [this](const protocol::IdentityAddress& address) -> const protocol::SignedDeviceList* {
              for (const auto* d : {&alice, &bob, &mallory}) {
                if (d->elenco.address == address) return &d->elenco;
              }
              return nullptr;
            }};
  }
};

struct Lato {
  StradaDiretta strada;
  QuestoDispositivo noi;
  std::vector<Arrivi> arrivi;
};

// Moves every queued chunk across, both ways, until both sides are quiet.
void carry(Lato& a, Lato& b) {
  // Reading a chunk can queue an answer on the other side, so the passes repeat until one moves
  // nothing. Handshake replies and closing messages are therefore delivered before the function
  // returns.
  for (bool moved = true; moved;) {
    moved = false;
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      auto& queue = from->strada.connessione.invio.da_scrivere;
      while (!queue.empty()) {
        const Bytes chunk = std::move(queue.front());
        queue.pop_front();
        // One entry per chunk, even when nothing was delivered in it. The tests rely on this when
        // they expect exactly one arrival.
        to->arrivi.push_back(receive_on_stream(to->strada, chunk, to->noi, 1'000));
        moved = true;
      }
    }
  }
}

// The caller states beforehand that it expects Bob at the other end. The fixed seed makes the run
// repeatable.
Lato caller(const Vicinato& v, const Dispositivo& who, const IdentitaDiretta& claimed, std::uint64_t seed) {
  SeededRandom random(seed);
  return {begin_stream(1, RuoloDiretto::Chiama, v.chiave_di_bob, v.bob.chi, 0, random), v.as(who, claimed), {}};
}

Lato bob_listening(const Vicinato& v) {
  SeededRandom random(99);
  // The listener cannot know who will call, so it expects nobody in particular and learns the
  // identity from the greeting.
  return {begin_stream(2, RuoloDiretto::Ascolta, v.chiave_di_bob, std::nullopt, 0, random), v.as(v.bob, v.bob.chi),
          {}};
}

TEST(Apertura, BothEndsOpenAndADeliveryCrosses) {
  const Vicinato v;
  Lato alice = caller(v, v.alice, v.alice.chi, 7);
  Lato bob = bob_listening(v);
  carry(alice, bob);
  EXPECT_TRUE(alice.strada.connessione.aperta());
  EXPECT_TRUE(bob.strada.connessione.aperta());
  EXPECT_EQ(alice.strada.connessione.remota, v.bob.chi);
  EXPECT_EQ(bob.strada.connessione.remota, v.alice.chi);

  FrameDiretto::Consegna consegna{0, v.bob.chi.dispositivo, {protocol::BustaDiretta::Socket{}}};
  ASSERT_FALSE(write_direct_frame(alice.strada.connessione.invio, {consegna}, 2'000));
  // Drops the arrivals of the greeting, so the count that follows concerns the delivery alone.
  bob.arrivi.clear();
  carry(alice, bob);
  ASSERT_EQ(bob.arrivi.size(), 1u);
  EXPECT_EQ(bob.arrivi[0].consegne, std::vector<FrameDiretto::Consegna>{consegna});
  // The receipt repeats the 0 that the delivery carried as its first field.
  ASSERT_FALSE(write_direct_frame(bob.strada.connessione.invio, {FrameDiretto::Ricevuta{0, true, false}}, 2'000));
  alice.arrivi.clear();
  carry(alice, bob);
  ASSERT_EQ(alice.arrivi.size(), 1u);
  EXPECT_EQ(alice.arrivi[0].ricevute, (std::vector<FrameDiretto::Ricevuta>{{0, true, false}}));
}

TEST(Apertura, StreamsThatMustNotOpen) {
  const Vicinato v;
  struct Case {
    const char* name;
    const Dispositivo* who;
    IdentitaDiretta claimed;
  };
  // In the first case the seed does not belong to the claimed identity. In the second the address
  // is Mallory's own and known to Bob, so the device id is what must cause the refusal.
  const Case cases[] = {
      // Mallory holds Bob's proximity key, as every contact of his does.
      {"a contact posing as Alice", &v.mallory, v.alice.chi},
      {"a device unknown to Bob", &v.mallory, {v.mallory.chi.indirizzo, Uuid{}}},
  };
  for (const auto& c : cases) {
    Lato dialler = caller(v, *c.who, c.claimed, 7);
    Lato bob = bob_listening(v);
    carry(dialler, bob);
    EXPECT_FALSE(bob.strada.connessione.aperta()) << c.name;
    EXPECT_TRUE(bob.strada.connessione.invio.chiusa) << c.name;
    // A refused claim must leave no identity behind, or later code could take it for a proven one.
    EXPECT_FALSE(bob.strada.connessione.remota) << c.name;
    // Told, and closed at its end too.
    ASSERT_FALSE(dialler.arrivi.empty()) << c.name;
    EXPECT_TRUE(dialler.arrivi.back().chiusa) << c.name;
    EXPECT_FALSE(dialler.strada.connessione.aperta()) << c.name;
  }
}

TEST(Apertura, AnOpenStreamBreaksOnAWrongRecipientOrBytes) {
  const Vicinato v;
  struct Case {
    const char* name;
    // Runs on a stream that is already open. A failed assertion inside it leaves the lambda and
    // not the whole test.
    std::function<void(Lato&)> send;
  };
  const Case cases[] = {
      {"a delivery for another device",
       [&](Lato& alice) {
         // The frame is well formed and properly sent, but names Mallory's device on a stream that
         // ends at Bob's.
         FrameDiretto::Consegna consegna{0, v.mallory.chi.dispositivo, {protocol::BustaDiretta::Socket{}}};
         ASSERT_FALSE(write_direct_frame(alice.strada.connessione.invio, {consegna}, 2'000));
       }},
      {"a second greeting",
       [&](Lato& alice) {
         ASSERT_FALSE(write_direct_frame(alice.strada.connessione.invio,
                                         {FrameDiretto::Ciao{1, {}, 0, v.alice.chi.indirizzo, {}, {}}}, 2'000));
       }},
      {"bytes that do not open",
       [](Lato& alice) {
         // The first four bytes, read in big-endian order, give 20, and 20 bytes of 0x77 follow,
         // 24 in all. They go straight into the queue, past `write_direct_frame`, so the stream's
         // keys were not used on them.
         Bytes forged{0, 0, 0, 20};
         forged.resize(24, 0x77);
         alice.strada.connessione.invio.da_scrivere.push_back(forged);
       }},
  };
  for (const auto& c : cases) {
    Lato alice = caller(v, v.alice, v.alice.chi, 7);
    Lato bob = bob_listening(v);
    carry(alice, bob);
    ASSERT_TRUE(bob.strada.connessione.aperta()) << c.name;
    c.send(alice);
    // Cleared after the greeting, so what is counted below comes from the faulty chunk and the
    // answer to it.
    alice.arrivi.clear();
    bob.arrivi.clear();
    carry(alice, bob);
    EXPECT_TRUE(bob.strada.connessione.invio.chiusa) << c.name;
    ASSERT_EQ(bob.arrivi.size(), 1u) << c.name;
    // The chunk is read and answered with a closing, but no delivery is handed on, not even the
    // one meant for another device.
    EXPECT_TRUE(bob.arrivi[0].consegne.empty()) << c.name;
    // Alice read Bob's "basta" and closed too.
    ASSERT_FALSE(alice.arrivi.empty()) << c.name;
    EXPECT_TRUE(alice.arrivi.back().chiusa) << c.name;
  }
}

}  // namespace
}  // namespace qv::client::test
