// A peer's device chooses the plaintext inside an envelope: whatever it holds, once the
// ratchet has opened it the opening gives a message, a fallback, or one of the errors of a
// bad padding or an unreadable payload. The franking is made here over the body the
// plaintext carries, as the sender makes it, so that every body reaches the body reader.

#include <cstdlib>

#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/uno_a_uno/envelope_binding.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/comune/padding.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/test/one_to_one_session.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;
using qv::test::session_on;

const SecretKey32 kFrankingKey{std::array<std::uint8_t, 32>{4}};
const Key32 kFrankingNonce{9};

struct Devices {
  SeededRandom rng{5};
  OneToOneSession sender;
  OneToOneSession receiver;
  Envelope shape;

  Devices() {
    SecretKey32 root{std::array<std::uint8_t, 32>{3}};
    SecretKey32 prekey{std::array<std::uint8_t, 32>{6}};
    sender = session_on(*ratchet_init_initiator(root, Bytes{1}, crypto::x25519_public(prekey), rng), kFrankingKey);
    receiver = session_on(ratchet_init_responder(root, Bytes{1}, prekey, rng), kFrankingKey);
    MessageBody::Text text;
    text.text = "a";
    shape = *seal_envelope(sender, MessageBody{text}, "m", std::nullopt, 1, rng);
    if (!open_envelope(receiver, rng, shape, FULL_CAPABILITY_MASK)) std::abort();
  }
};

Devices& devices() {
  static Devices made;
  return made;
}

// The body member as the opening reads it, in the text the franking covers.
std::optional<std::string> body_text(std::string_view plaintext) {
  auto payload = json::parse_value(plaintext, json::ValueForm::Parsed);
  if (!payload) return std::nullopt;
  if (const auto* members = payload->get_if<json::Value::Object>()) {
    for (const auto& member : *members) {
      if (member.key == "body") return json::to_json(member.value);
    }
  } else if (const auto* elements = payload->get_if<json::Value::Array>(); elements && elements->size() >= 2) {
    return json::to_json((*elements)[1]);
  }
  return std::nullopt;
}

}  // namespace

// The plaintexts of envelopes the sender seals, opened by a copy of the receiver's ratchet.
std::vector<Bytes> qv::fuzz::seeds() {
  auto& d = devices();
  MessageBody::Text reply;
  reply.text = "ciao \U0001F600";
  reply.reply_to = "m";
  const std::vector<MessageBody> bodies = {MessageBody{reply}, MessageBody{MessageBody::Reaction{"m", "\u2764"}},
                                           MessageBody{MessageBody::Edit{"m", "ciao!"}}};
  std::vector<Bytes> out;
  for (const auto& body : bodies) {
    auto sealed = *seal_envelope(d.sender, body, "n", KtGossip{3, "ab"}, 2, d.rng);
    auto peek = d.receiver.ratchet;
    auto padded = ratchet_decrypt(peek, sealed.payload, envelope_aad(sealed), d.rng).value();
    auto content = unpad_body(padded).value();
    out.emplace_back(content.begin(), content.end());
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& d = devices();
  const std::string_view plaintext(reinterpret_cast<const char*>(data), size);
  Envelope e = d.shape;
  if (auto body = body_text(plaintext)) e.franking = make_franking(kFrankingKey, kFrankingNonce, as_bytes(*body), 1);
  e.payload = *ratchet_encrypt(d.sender.ratchet, as_bytes(plaintext), envelope_aad(e));
  auto opened = open_envelope(d.receiver, d.rng, e, FULL_CAPABILITY_MASK);
  if (!opened) {
    auto kind = opened.error().kind;
    if (kind != ProtocolError::Kind::CorruptState && kind != ProtocolError::Kind::InvalidUtf8) std::abort();
  }
  return 0;
}
