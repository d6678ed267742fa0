// The opening of a direct stream between two devices: keys that meet only under the
// listener's proximity key, and every `ciao` that must not pass — a contact posing as
// another, a device we did not dial, a revoked one, a greeting replayed from another stream
// or reflected from our own side.
#include "diretto/stretta_di_mano.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "diretto/frame_sigillati.hpp"
#include "dispositivi_di_prova.hpp"

namespace qv::client::test {
namespace {

using protocol::FrameDiretto;
using protocol::PercheBasta;

// Fills all 32 bytes with one number, so equal numbers give equal keys and different numbers give
// keys that do not match.
Key32 proximity(std::uint8_t fill) {
  Key32 k{};
  k.fill(fill);
  return k;
}

// The key sets of the two ends of one stream, each derived on its own. They agree crosswise: what
// one end sends with, the other reads with.
struct Stretta {
  ChiaviDellaStretta chiama;
  ChiaviDellaStretta ascolta;
};

// Runs both ends of the opening in one process. Each end derives from its own full hello and the
// decoded public hello of the other. The seed fixes the ephemeral keys, so another seed means
// another stream. Unequal proximity keys do not fail here: both derivations still succeed, and the
// mismatch shows only when a sealed frame is read.
Stretta open_stream(const Key32& caller_holds, const Key32& listener_holds, std::uint64_t seed) {
  SeededRandom random(seed);
  const MioSaluto caller = make_hello(random);
  const MioSaluto listener = make_hello(random);
  // What crosses the stream in the clear.
  auto heard_by_listener = read_hello(encode_hello(caller.saluto));
  auto heard_by_caller = read_hello(encode_hello(listener.saluto));
  EXPECT_TRUE(heard_by_listener && heard_by_caller);
  auto a = derive_handshake_keys(RuoloDiretto::Chiama, caller, *heard_by_caller, caller_holds);
  auto b = derive_handshake_keys(RuoloDiretto::Ascolta, listener, *heard_by_listener, listener_holds);
  EXPECT_TRUE(a && b);
  return {std::move(*a), std::move(*b)};
}

// The greeting sealed by one side and read by the other, as it travels.
std::expected<std::vector<FrameDiretto>, PercheBasta> carry(const FrameDiretto::Ciao& ciao, const SecretKey32& sending,
                                                            const SecretKey32& reading) {
  InvioDiretto out;
  out.chiave = sending;
  // A false result is the success case of write_direct_frame.
  EXPECT_FALSE(write_direct_frame(out, {ciao}, 0));
  // Writer and reader are both new in each call, so the greeting is the first frame of its
  // direction for both.
  LetturaDiretta in{reading, 0, {}};
  return read_direct_frames(in, out.da_scrivere.front());
}

TEST(StrettaDiMano, BothSidesMeetAndKnowEachOther) {
  const Dispositivo alice = device(1);
  const Dispositivo bob = device(2);
  const Stretta s = open_stream(proximity(9), proximity(9), 7);
  // Each greeting is made over its sender's transcript and checked against the reader's, so
  // without this equality no honest greeting would pass.
  EXPECT_EQ(s.chiama.trascrizione, s.ascolta.trascrizione);
  EXPECT_EQ(s.chiama.invio, s.ascolta.lettura);
  EXPECT_EQ(s.chiama.lettura, s.ascolta.invio);
  // Each direction has its own key, so a frame does not open under the key for the opposite way.
  EXPECT_FALSE(s.chiama.invio == s.chiama.lettura);

  // Alice dialled Bob's announced device; Bob learns who called from the greeting.
  auto to_bob = carry(make_ciao(RuoloDiretto::Chiama, s.chiama.trascrizione, alice.chi, alice.seme, 0), s.chiama.invio,
                      s.ascolta.lettura);
  ASSERT_TRUE(to_bob);
  ASSERT_EQ(to_bob->size(), 1u);
  const auto& ciao_of_alice = std::get<FrameDiretto::Ciao>(to_bob->front().value);
  // The role given here is that of the greeting's sender, not of the reader. Bob passes no
  // expected identity because a listener cannot know beforehand who calls; he learns it from the
  // returned value.
  auto known = check_ciao(RuoloDiretto::Chiama, s.ascolta.trascrizione, ciao_of_alice, &alice.elenco, std::nullopt);
  ASSERT_TRUE(known);
  EXPECT_EQ(*known, alice.chi);

  auto to_alice = carry(make_ciao(RuoloDiretto::Ascolta, s.ascolta.trascrizione, bob.chi, bob.seme, 0), s.ascolta.invio,
                        s.chiama.lettura);
  ASSERT_TRUE(to_alice);
  const auto& ciao_of_bob = std::get<FrameDiretto::Ciao>(to_alice->front().value);
  // Alice chose whom to dial, so she also names the identity that must answer.
  EXPECT_TRUE(check_ciao(RuoloDiretto::Ascolta, s.chiama.trascrizione, ciao_of_bob, &bob.elenco, bob.chi));

  // Each stream has keys of its own.
  const Stretta other = open_stream(proximity(9), proximity(9), 8);
  EXPECT_FALSE(other.chiama.invio == s.chiama.invio);
}

TEST(StrettaDiMano, AnOldProximityKeyMeetsNothing) {
  const Dispositivo alice = device(1);
  // The caller holds key 8 where the listener holds 9, as after a key change the caller has not
  // heard of.
  const Stretta s = open_stream(proximity(8), proximity(9), 7);
  auto read = carry(make_ciao(RuoloDiretto::Chiama, s.chiama.trascrizione, alice.chi, alice.seme, 0), s.chiama.invio,
                    s.ascolta.lettura);
  ASSERT_FALSE(read);
  // The frame itself does not open, so the refusal comes before any greeting could be checked or
  // any identity learned.
  EXPECT_EQ(read.error(), PercheBasta::Protocollo);
}

TEST(StrettaDiMano, GreetingsThatMustNotPass) {
  const Dispositivo alice = device(1);
  const Dispositivo bob = device(2);
  // A contact of Bob's: it holds his proximity key, and a key of its own.
  const Dispositivo mallory = device(3);
  const Stretta s = open_stream(proximity(9), proximity(9), 7);
  // Same proximity key, other ephemeral keys: only the seed sets this stream apart from the one
  // under test.
  const Stretta earlier = open_stream(proximity(9), proximity(9), 6);
  // The greetings are made and checked over this one transcript, except the replayed one, so each
  // case has a single thing wrong.
  const Digest32& t = s.ascolta.trascrizione;

  // Alice's greeting stays correctly signed in this case; only the entry of her device in the list
  // changes.
  protocol::SignedDeviceList revoked = alice.elenco;
  revoked.devices.front().revoked_at_ms = 1;
  struct Case {
    const char* name;
    std::function<FrameDiretto::Ciao()> ciao;
    const protocol::SignedDeviceList* elenco;
    // The device that was dialled, or nothing where the reader is the listener.
    std::optional<IdentitaDiretta> atteso;
    // The role the reader expects of the sender. In the reflected case the greeting is signed as
    // the listener but checked as the caller.
    RuoloDiretto suo;
    PercheBasta perche;
  };
  // Refused identities, lists, transcripts and roles give Vietato; only the wrong version gives
  // Protocollo.
  const Case cases[] = {
      {"posing as Alice, signed by its own key",
       [&] { return make_ciao(RuoloDiretto::Chiama, t, alice.chi, mallory.seme, 0); }, &alice.elenco, std::nullopt,
       RuoloDiretto::Chiama, PercheBasta::Vietato},
      {"Alice's address with its own device",
       [&] { return make_ciao(RuoloDiretto::Chiama, t, {alice.chi.indirizzo, mallory.chi.dispositivo}, mallory.seme, 0); },
       &alice.elenco, std::nullopt, RuoloDiretto::Chiama, PercheBasta::Vietato},
      {"itself, answering where Bob was dialled",
       [&] { return make_ciao(RuoloDiretto::Ascolta, t, mallory.chi, mallory.seme, 0); }, &mallory.elenco, bob.chi,
       RuoloDiretto::Ascolta, PercheBasta::Vietato},
      {"a list of another address", [&] { return make_ciao(RuoloDiretto::Chiama, t, alice.chi, alice.seme, 0); },
       &mallory.elenco, std::nullopt, RuoloDiretto::Chiama, PercheBasta::Vietato},
      {"no verified list", [&] { return make_ciao(RuoloDiretto::Chiama, t, alice.chi, alice.seme, 0); }, nullptr,
       std::nullopt, RuoloDiretto::Chiama, PercheBasta::Vietato},
      {"a revoked device", [&] { return make_ciao(RuoloDiretto::Chiama, t, alice.chi, alice.seme, 0); }, &revoked,
       std::nullopt, RuoloDiretto::Chiama, PercheBasta::Vietato},
      {"replayed from another stream",
       [&] { return make_ciao(RuoloDiretto::Chiama, earlier.chiama.trascrizione, alice.chi, alice.seme, 0); },
       &alice.elenco, std::nullopt, RuoloDiretto::Chiama, PercheBasta::Vietato},
      {"reflected: signed as the listener", [&] { return make_ciao(RuoloDiretto::Ascolta, t, alice.chi, alice.seme, 0); },
       &alice.elenco, std::nullopt, RuoloDiretto::Chiama, PercheBasta::Vietato},
      {"another version",
       [&] {
         auto c = make_ciao(RuoloDiretto::Chiama, t, alice.chi, alice.seme, 0);
         // Changed after signing, and still reported as Protocollo: a version mismatch is told
         // apart from a refused identity.
         c.v = 2;
         return c;
       },
       &alice.elenco, std::nullopt, RuoloDiretto::Chiama, PercheBasta::Protocollo},
  };
  for (const auto& c : cases) {
    auto checked = check_ciao(c.suo, t, c.ciao(), c.elenco, c.atteso);
    // Stops here on a greeting that passed, because the error read next exists only in a failed
    // result.
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error(), c.perche) << c.name;
  }
}

TEST(StrettaDiMano, HellosOfTheWrongShapeOrOrder) {
  // One byte under and one over 64: a hello is neither padded nor cut to fit.
  EXPECT_FALSE(read_hello(Bytes(63, 1)));
  EXPECT_FALSE(read_hello(Bytes(65, 1)));
  SeededRandom random(5);
  const MioSaluto mine = make_hello(random);
  // A small-order ephemeral key gives an all-zero secret.
  SalutoInChiaro zero;
  // Our hello and the proximity key are ordinary ones, so the refusal can only come from the other
  // side's zero key.
  auto keys = derive_handshake_keys(RuoloDiretto::Chiama, mine, zero, proximity(9));
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error(), PercheBasta::Protocollo);
}

}  // namespace
}  // namespace qv::client::test
