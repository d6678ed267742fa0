/*
 * Checks how a sealed-sender envelope opens, by playing the sender and handing the result to
 * open_sealed_sender. seal_to agrees a key between an ephemeral secret and the recipient's key and
 * encrypts the plaintext under it; the fixture supplies fixed keys and a sample content. A good
 * envelope must give back the content with its sender, damage to the envelope must give a crypto
 * error, and a plaintext that decrypts but does not read must give a corrupt-state error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/comune/padding.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/uno_a_uno/sealed_sender.hpp"

namespace qv::protocol {
namespace {

using Kind = ProtocolError::Kind;

SecretKey32 filled(std::uint8_t byte) {
  std::array<std::uint8_t, 32> a{};
  a.fill(byte);
  return SecretKey32{a};
}

// The sending side: an ephemeral key agreed with the recipient's identity key.
SealedEnvelope seal_to(const Key32& recipient, ByteView plaintext, const SecretKey32& ephemeral_secret) {
  SealedEnvelope sealed;
  sealed.ephemeral = crypto::x25519_public(ephemeral_secret);
  auto key = sealed_sender_key(*crypto::x25519(ephemeral_secret, recipient), sealed.ephemeral, recipient);
  // The nonce is constant and the associated data empty, so the ephemeral key is tied to the
  // ciphertext only through the derived key. Changing it derives another key, and opening then
  // fails as a decryption.
  sealed.ciphertext = crypto::aead_seal(key.expose(), Nonce12{}, {}, plaintext);
  return sealed;
}

struct SealedSender : ::testing::Test {
  SecretKey32 recipient_secret = filled(0x31);
  // Computed from recipient_secret, which must stay declared before it, since members are
  // initialised in order of declaration.
  Key32 recipient = crypto::x25519_public(recipient_secret);
  SecretKey32 ephemeral = filled(0x32);

  SealedContent content() const {
    SealedContent c;
    c.sender = {RealmId::public_realm(), *Uuid::parse("00000000-0000-4000-8000-000000000007")};
    c.sender_device = *Uuid::parse("00000000-0000-4000-8000-0000000000d1");
    c.sender_identity = {Key32{1}, Key32{2}};
    Interno inner;
    inner.envelope.version = 2;
    inner.envelope.payload.ciphertext = Bytes(20, 5);
    inner.initial = InitialMessage{};
    inner.initial->kem_ciphertext = Bytes(3, 9);
    c.inner = inner;
    return c;
  }

  SealedEnvelope seal_text(std::string_view text, bool padded = true) const {
    Bytes plaintext = padded ? *pad_to_bucket(as_bytes(text)) : to_bytes(text);
    return seal_to(recipient, plaintext, ephemeral);
  }
};

TEST_F(SealedSender, OpensToTheInnerEnvelopeAndTheDeclaredSender) {
  const Bytes json = sealed_content_to_json(content());
  const auto text = as_text(json);
  for (bool padded : {true, false}) {
    SCOPED_TRACE(padded ? "padded" : "bare JSON");
    auto opened = open_sealed_sender(recipient_secret, seal_text(text, padded));
    ASSERT_TRUE(opened) << opened.error().debug();
    EXPECT_EQ(*opened, content());
  }
  SealedContent group = content();
  // The padding is left empty because reading does not bring it back; any other text would make
  // the comparison below fail.
  group.inner = Gruppo{"g-1", GroupMessageKind::Application, "abc", ""};
  auto opened = open_sealed_sender(recipient_secret, seal_text(as_text(sealed_content_to_json(group))));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, group);
}

TEST_F(SealedSender, TamperingAnywhereFails) {
  const SealedEnvelope good = seal_text(as_text(sealed_content_to_json(content())));
  struct Case {
    const char* name;
    std::function<void(SealedEnvelope&)> tamper;
    ProtocolError error;
  };
  // Cutting the ciphertext to 15 bytes leaves less than a 16-byte tag, where subtracting the tag
  // length from the size would wrap round. The low-order key has a different error because it is
  // refused in the key agreement, before anything is decrypted.
  std::vector<Case> cases = {
      {"ephemeral key changed", [](SealedEnvelope& s) { s.ephemeral[7] ^= 1; }, CryptoError::decryption_failed()},
      {"ciphertext shorter than a tag", [](SealedEnvelope& s) { s.ciphertext.resize(15); }, CryptoError::decryption_failed()},
      {"ciphertext cut by one byte", [](SealedEnvelope& s) { s.ciphertext.pop_back(); }, CryptoError::decryption_failed()},
      {"ciphertext grown by one byte", [](SealedEnvelope& s) { s.ciphertext.push_back(0); }, CryptoError::decryption_failed()},
      {"low-order ephemeral key", [](SealedEnvelope& s) { s.ephemeral = Key32{}; }, CryptoError::invalid_key_material()},
  };
  for (std::size_t at : {std::size_t{0}, good.ciphertext.size() / 2, good.ciphertext.size() - 1}) {
    // The lambda captures at by value, because it runs after the loop variable is gone.
    cases.push_back({"one ciphertext bit flipped", [at](SealedEnvelope& s) { s.ciphertext[at] ^= 0x10; },
                     CryptoError::decryption_failed()});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SealedEnvelope damaged = good;
    c.tamper(damaged);
    auto opened = open_sealed_sender(recipient_secret, damaged);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.error) << opened.error().debug();
  }
  auto other_device = open_sealed_sender(filled(0x33), good);
  ASSERT_FALSE(other_device);
  // A wrong recipient key gives the same error as a damaged ciphertext, so the two cannot be told
  // apart.
  EXPECT_EQ(other_device.error(), ProtocolError(CryptoError::decryption_failed()));
}

TEST_F(SealedSender, ContentMustReadWhole) {
  const std::string text(as_text(sealed_content_to_json(content())));
  const std::size_t inner_at = text.find(",\"inner\":");
  // Splits the object at the comma before inner, leaving out the braces. For {"a":1,"inner":2}, 17
  // characters long, the comma is at 6: substr(1, 5) gives "a":1, and substr(7, 9) gives
  // "inner":2, since 17 - 6 - 2 = 9 drops the closing brace.
  const std::string others = text.substr(1, inner_at - 1);
  const std::string inner = text.substr(inner_at + 1, text.size() - inner_at - 2);
  struct Case {
    const char* name;
    Bytes plaintext;
    bool opens;
  };
  // Unknown members and a different order are accepted, but a repeated member is not, even with
  // the same value. The last two plaintexts test the length field of the padded form: three bytes
  // are fewer than its four, and the other declares 9 bytes where only two follow.
  const Case cases[] = {
      {"white space around the value", to_bytes(" \t\r\n" + text + "\n "), true},
      {"extra top-level member", to_bytes(text.substr(0, text.size() - 1) + ",\"nuovo\":[1,2]}"), true},
      {"members in another order", to_bytes("{" + inner + "," + others + "}"), true},
      {"no inner", to_bytes("{" + others + "}"), false},
      {"repeated member", to_bytes(text.substr(0, text.size() - 1) + ",\"sender_device\":\"00000000-0000-4000-8000-0000000000d1\"}"), false},
      {"something after the value", to_bytes(text + "x"), false},
      {"not JSON", to_bytes("ciao"), false},
      {"padded form shorter than its length field", Bytes{0, 0, 1}, false},
      {"padded form declaring more than it holds", Bytes{0, 0, 0, 9, '{', '}'}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sealed directly and not through seal_text, whose padding would hide the malformed plaintexts
    // inside a valid padded form.
    auto opened = open_sealed_sender(recipient_secret, seal_to(recipient, c.plaintext, ephemeral));
    if (c.opens) {
      ASSERT_TRUE(opened) << opened.error().debug();
      EXPECT_EQ(*opened, content());
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().kind, Kind::CorruptState);
    }
  }
}

}  // namespace
}  // namespace qv::protocol
