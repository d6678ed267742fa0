// A peer's device chooses the plaintext inside an envelope: whatever it holds, once the
// ratchet has opened it the opening gives a message, a fallback, or one of the errors of a
// bad padding, an unreadable payload or a franking that does not match.

#include <cstdlib>

#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/uno_a_uno/envelope_seal.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

OneToOneSession session_on(RatchetState ratchet) {
  OneToOneSession s;
  s.ratchet = std::move(ratchet);
  s.franking_key = SecretKey32{std::array<std::uint8_t, 32>{4}};
  s.policy = public_policy_binding();
  s.capability_ceiling = FULL_CAPABILITY_MASK;
  s.realm = RealmId::public_realm();
  return s;
}

struct Devices {
  SeededRandom rng{5};
  OneToOneSession sender;
  OneToOneSession receiver;
  Envelope shape;

  Devices() {
    SecretKey32 root{std::array<std::uint8_t, 32>{3}};
    SecretKey32 prekey{std::array<std::uint8_t, 32>{6}};
    sender = session_on(*ratchet_init_initiator(root, Bytes{1}, crypto::x25519_public(prekey), rng));
    receiver = session_on(ratchet_init_responder(root, Bytes{1}, prekey, rng));
    MessageBody::Text text;
    text.text = "a";
    shape = *seal_envelope(sender, MessageBody{text}, "m", std::nullopt, 1, rng);
    if (!open_envelope(receiver, rng, shape, FULL_CAPABILITY_MASK)) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Devices devices;
  Envelope e = devices.shape;
  e.payload = *ratchet_encrypt(devices.sender.ratchet, {data, size}, envelope_aad(e));
  auto opened = open_envelope(devices.receiver, devices.rng, e, FULL_CAPABILITY_MASK);
  if (!opened) {
    auto kind = opened.error().kind;
    if (kind != ProtocolError::Kind::CorruptState && kind != ProtocolError::Kind::InvalidUtf8 &&
        kind != ProtocolError::Kind::FrankingMismatch) {
      std::abort();
    }
  }
  return 0;
}
