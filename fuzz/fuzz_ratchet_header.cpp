// The ratchet header of an envelope is the peer's to choose: the ratchet key, both chain
// counters and the KEM members. The input is a script of two devices talking: one seals
// envelopes and holds them back, delivers them in any order, or delivers one whose header
// the input rewrote; the other answers, which turns the ratchet on both sides. Whatever the
// header, an opening that fails leaves the ratchet exactly as it was, a header rewritten into
// other bytes never opens, and every genuine envelope opens exactly once, to the message it was
// sealed with; the answers keep opening, so no header leaves the ratchet unable to turn.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/test/one_to_one_session.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;
using qv::test::session_on;

enum Step : std::uint8_t { kSeal, kDeliver, kRewritten, kAnswer, kSteps };
enum Member : std::uint8_t { kRatchetKey, kPreviousLength, kNumber, kNumberAhead, kKemPublic, kKemCiphertext,
                             kCiphertext, kMembers };
// Held envelopes stay well inside the skipped-key limits, so a genuine one always opens.
constexpr std::size_t kMostHeld = 200;

struct Devices {
  OneToOneSession alice;
  OneToOneSession bob;
};

const Devices& started() {
  static const Devices made = [] {
    SeededRandom rng(21);
    const SecretKey32 root{std::array<std::uint8_t, 32>{0x21}};
    const SecretKey32 prekey{std::array<std::uint8_t, 32>{0x22}};
    const SecretKey32 franking{std::array<std::uint8_t, 32>{0x23}};
    return Devices{session_on(ratchet_init_initiator(root, Bytes{7}, crypto::x25519_public(prekey), rng).value(),
                              franking),
                   session_on(ratchet_init_responder(root, Bytes{7}, prekey, rng), franking)};
  }();
  return made;
}

MessageBody text(std::string words) {
  MessageBody::Text body;
  body.text = std::move(words);
  return MessageBody{body};
}

struct Held {
  Envelope envelope;
  std::string id;
  bool opened = false;
};

// The id the envelope opened to, or none; a failed opening must not have moved the ratchet.
std::optional<std::string> open_on(OneToOneSession& session, const Envelope& envelope, RandomSource& rng) {
  const RatchetState before = session.ratchet;
  auto opened = open_envelope(session, rng, envelope, FULL_CAPABILITY_MASK);
  if (!opened) {
    if (!(session.ratchet == before)) std::abort();
    return std::nullopt;
  }
  const auto* message = std::get_if<OpenedMessage>(&*opened);
  if (!message) std::abort();
  return message->id;
}

// What the message authenticates: an empty KEM member and an absent one are the same bytes.
bool same_bytes(const RatchetMessage& a, const RatchetMessage& b) {
  return encode_ratchet_header(a.header) == encode_ratchet_header(b.header) && a.ciphertext == b.ciphertext;
}

std::optional<Bytes> bytes_of(ByteReader& in) {
  const auto length = in.u16_be().value_or(0) % 1300;
  if (length == 0) return std::nullopt;
  auto bytes = in.take(std::min<std::size_t>(length, in.remaining())).value();
  return Bytes(bytes.begin(), bytes.end());
}

void rewrite(RatchetMessage& message, ByteReader& in) {
  Header& header = message.header;
  switch (in.u8().value_or(0) % kMembers) {
    case kRatchetKey: header.ratchet_key = in.array<32>().value_or(Key32{}); break;
    case kPreviousLength: header.previous_chain_length = in.u32_be().value_or(0); break;
    case kNumber: header.number = in.u32_be().value_or(0); break;
    case kNumberAhead: header.number += 1 + in.u8().value_or(0); break;
    case kKemPublic: header.kem_public = bytes_of(in); break;
    case kKemCiphertext: header.kem_ciphertext = bytes_of(in); break;
    default:
      if (!message.ciphertext.empty()) {
        message.ciphertext[in.u16_be().value_or(0) % message.ciphertext.size()] ^= 0x80;
      }
      break;
  }
}

void run(ByteView script) {
  Devices d = started();
  SeededRandom rng(22);
  std::vector<Held> held;
  ByteReader in(script);
  while (auto step = in.u8()) {
    switch (*step % kSteps) {
      case kSeal: {
        if (held.size() == kMostHeld) break;
        std::string id = "a" + std::to_string(held.size());
        auto sealed = seal_envelope(d.alice, text(id), id, std::nullopt, 1, rng);
        if (!sealed) std::abort();
        held.push_back({std::move(*sealed), std::move(id)});
        break;
      }
      case kDeliver: {
        if (held.empty()) break;
        Held& h = held[in.u8().value_or(0) % held.size()];
        auto id = open_on(d.bob, h.envelope, rng);
        if (id.has_value() == h.opened || (id && *id != h.id)) std::abort();
        h.opened = true;
        break;
      }
      case kRewritten: {
        if (held.empty()) break;
        Held& h = held[in.u8().value_or(0) % held.size()];
        Envelope forged = h.envelope;
        rewrite(forged.payload, in);
        auto id = open_on(d.bob, forged, rng);
        if (!id) break;
        if (!same_bytes(forged.payload, h.envelope.payload) || h.opened || *id != h.id) std::abort();
        h.opened = true;
        break;
      }
      default: {
        // Bob has no sending chain until Alice's first envelope reaches him.
        auto answer = seal_envelope(d.bob, text("b"), "b", std::nullopt, 2, rng);
        if (answer && open_on(d.alice, *answer, rng) != "b") std::abort();
        break;
      }
    }
  }
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  return {
      Bytes{kSeal, kDeliver, 0, kAnswer, kSeal, kSeal, kDeliver, 2, kDeliver, 1},
      Bytes{kSeal, kSeal, kSeal, kRewritten, 1, kNumber, 0, 0, 0x30, 0, kDeliver, 2, kDeliver, 0, kDeliver, 1},
      Bytes{kSeal, kDeliver, 0, kAnswer, kSeal, kRewritten, 1, kRatchetKey, kDeliver, 1, kAnswer, kAnswer},
      Bytes{kSeal, kDeliver, 0, kAnswer, kSeal, kRewritten, 1, kKemPublic, 0, 4, 1, 2, 3, 4, kDeliver, 1},
      Bytes{kSeal, kRewritten, 0, kPreviousLength, 0xff, 0xff, 0xff, 0xff, kRewritten, 0, kCiphertext, 0, 3,
            kDeliver, 0},
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run({data, size});
  return 0;
}
