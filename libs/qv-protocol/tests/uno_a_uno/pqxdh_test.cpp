/*
 * Runs the initial key agreement from both ends and checks that initiator and responder reach the
 * same root and associated data. Around that it covers the refusals: a one-time prekey held but
 * not named or named but not held, an unusable ephemeral key, and a bundle whose signatures do not
 * match its contents. The remaining tests pin the byte layout of what is signed or bound, because
 * two implementations that differ by one byte there no longer understand each other. The agreement
 * tests share a fixture with seeded randomness, rebuilt for each test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "one_to_one_fixture.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"

namespace qv::protocol {
namespace {

using namespace qv::protocol::test;
using Kind = ProtocolError::Kind;

// The order of the members matters: the generator comes first because the others draw from it, and
// bob_keys needs bob. Moving a member changes the values drawn by those after it. Alice is in the
// public realm and Bob in a tenant, so the agreement is tried across realms.
struct InitialAgreement : ::testing::Test {
  SeededRandom rng{11};
  Party alice{rng, RealmId::public_realm()};
  Party bob{rng, RealmId::tenant(Uuid::random(rng))};
  PublishedPreKeys bob_keys{rng, bob};
};

TEST_F(InitialAgreement, BothSidesAgreeWithAndWithoutOneTimePrekey) {
  for (bool with_one_time : {false, true}) {
    SCOPED_TRACE(with_one_time ? "with one-time prekey" : "without one-time prekey");
    auto bundle = bob_keys.bundle(bob, with_one_time);
    ASSERT_TRUE(verify_prekey_bundle(bundle));
    auto started = pqxdh_initiate(rng, alice.address, alice.identity, bundle, "alice");
    ASSERT_TRUE(started);
    const InitialMessage& m = started->message;
    EXPECT_EQ(m.sender, alice.address);
    EXPECT_EQ(m.sender_identity, alice.public_keys());
    // The numbers 11, 22 and 33 are the ids carried by the fixture's prekeys; the message must
    // repeat them so that the responder can find the matching secrets.
    EXPECT_EQ(m.signed_prekey_id, 11u);
    EXPECT_EQ(m.kem_prekey_id, 22u);
    EXPECT_EQ(m.one_time_prekey_id, with_one_time ? std::optional<std::uint32_t>{33} : std::nullopt);
    EXPECT_EQ(m.kem_ciphertext.size(), crypto::mlkem::kCiphertextSize);
    EXPECT_EQ(m.sender_username_hint, "alice");

    // Holds a view of the KEM secret and a pointer to the one-time secret, so bob_keys must
    // outlive it. A null pointer means that no one-time secret is held.
    OwnPreKeySecrets secrets{bob_keys.signed_prekey.secret, bob_keys.kem_prekey.secret.view(),
                             with_one_time ? &bob_keys.one_time_secret : nullptr};
    auto answered = pqxdh_respond(bob.address, bob.identity, secrets, m);
    ASSERT_TRUE(answered) << answered.error().debug();
    // Agreement is the point of the test: the responder gets no root from the message and has to
    // derive it from its own secrets.
    EXPECT_TRUE(answered->root == started->root);
    EXPECT_EQ(answered->associated_data, started->associated_data);
    // The initiator comes first whichever side computes it; if each side put itself first, the two
    // would not match.
    EXPECT_EQ(started->associated_data,
              pqxdh_ad_transcript(alice.address, alice.public_keys(), bob.address, bob.public_keys()));
  }
}

TEST_F(InitialAgreement, OneTimePrekeyMustBeNamedExactlyWhenHeld) {
  auto without = pqxdh_initiate(rng, alice.address, alice.identity, bob_keys.bundle(bob, false), std::nullopt);
  auto with = pqxdh_initiate(rng, alice.address, alice.identity, bob_keys.bundle(bob, true), std::nullopt);
  ASSERT_TRUE(without && with);
  // The loop crosses the two: secrets that include a one-time key meet a message that names none,
  // and the other way round. Both directions are refused with the same error, before a root that
  // could not match is returned.
  OwnPreKeySecrets holding{bob_keys.signed_prekey.secret, bob_keys.kem_prekey.secret.view(), &bob_keys.one_time_secret};
  OwnPreKeySecrets not_holding{bob_keys.signed_prekey.secret, bob_keys.kem_prekey.secret.view(), nullptr};
  for (auto [secrets, message] : {std::pair{&holding, &without->message}, std::pair{&not_holding, &with->message}}) {
    auto answered = pqxdh_respond(bob.address, bob.identity, *secrets, *message);
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error().kind, Kind::PreKeyMismatch);
    EXPECT_EQ(answered.error().text(), "incoerenza sulle prekey fra messaggio e materiale locale");
  }
}

TEST_F(InitialAgreement, LowOrderEphemeralIsRefused) {
  auto started = pqxdh_initiate(rng, alice.address, alice.identity, bob_keys.bundle(bob, false), std::nullopt);
  ASSERT_TRUE(started);
  // A low-order point gives an exchange result that does not depend on the secret. The responder
  // must report bad key material and derive no root from it.
  started->message.ephemeral = Key32{};
  OwnPreKeySecrets secrets{bob_keys.signed_prekey.secret, bob_keys.kem_prekey.secret.view()};
  auto answered = pqxdh_respond(bob.address, bob.identity, secrets, started->message);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error(), ProtocolError(CryptoError::invalid_key_material()));
}

TEST_F(InitialAgreement, BundleCheckRefusesEveryBrokenSignature) {
  // Makes a genuine signature by Bob under a kind chosen by the caller. The two swapped-kind rows
  // need it: their signatures are valid in themselves and fail just because the kind is part of
  // the signed bytes.
  auto sign = [&](std::string_view kind, ByteView key) {
    return crypto::ed25519_sign(bob.identity.signing_seed, prekey_sig_transcript(kind, bob.address, bob.device, key));
  };
  struct Case {
    const char* name;
    std::function<void(PreKeyBundle&)> damage;
  };
  // Three ways to break a bundle: alter a signature or a key, sign under the wrong kind, or change
  // the device, address or identity around signatures left as they were. The last row uses the
  // encoding of the curve's neutral element as the identity key.
  const Case cases[] = {
      {"signed prekey signature altered", [](PreKeyBundle& b) { b.signed_prekey.signature[0] ^= 1; }},
      {"signed prekey public altered", [](PreKeyBundle& b) { b.signed_prekey.public_key[31] ^= 1; }},
      {"KEM prekey signature altered", [](PreKeyBundle& b) { b.kem_prekey.signature[63] ^= 1; }},
      {"KEM prekey public altered", [](PreKeyBundle& b) { b.kem_prekey.public_key[100] ^= 1; }},
      {"KEM prekey signed as a signed prekey",
       [&](PreKeyBundle& b) { b.kem_prekey.signature = sign(kSignedPreKeyKind, b.kem_prekey.public_key); }},
      {"signed prekey signed as a KEM prekey",
       [&](PreKeyBundle& b) { b.signed_prekey.signature = sign(kKemPreKeyKind, b.signed_prekey.public_key); }},
      {"another device of the account", [&](PreKeyBundle& b) { b.device = Uuid::random(rng); }},
      {"another account", [&](PreKeyBundle& b) { b.address = alice.address; }},
      {"another identity", [&](PreKeyBundle& b) { b.identity = alice.public_keys(); }},
      {"small-order identity key", [](PreKeyBundle& b) { b.identity.verifying = Key32{1}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew in each round, so the damage of one row does not carry over into the next.
    PreKeyBundle bundle = bob_keys.bundle(bob, true);
    c.damage(bundle);
    auto checked = verify_prekey_bundle(bundle);
    ASSERT_FALSE(checked);
    // Each row gives the same kind and text, so the caller does not learn which part failed.
    EXPECT_EQ(checked.error().kind, Kind::UntrustedPreKey);
    EXPECT_EQ(checked.error().text(), "bundle di prekey non fidato");
  }
  // The one-time prekey carries no signature.
  PreKeyBundle bundle = bob_keys.bundle(bob, true);
  bundle.one_time_prekey->public_key[0] ^= 1;
  EXPECT_TRUE(verify_prekey_bundle(bundle));
}

TEST_F(InitialAgreement, MadePrekeysAreSignedOverTheirTranscripts) {
  const auto& signed_prekey = bob_keys.signed_prekey;
  EXPECT_EQ(signed_prekey.prekey.public_key, crypto::x25519_public(signed_prekey.secret));
  auto transcript = prekey_sig_transcript(kSignedPreKeyKind, bob.address, bob.device, signed_prekey.prekey.public_key);
  // The sum follows the layout: label 21, kind 13, address text, device 16, key 32, with one zero
  // byte between neighbours.
  EXPECT_EQ(transcript.size(), 21u + 1 + 13 + 1 + address_to_text(bob.address).size() + 1 + 16 + 1 + 32);
  EXPECT_TRUE(crypto::verify_signature(bob.identity.verifying, transcript, signed_prekey.prekey.signature));

  const auto& kem = bob_keys.kem_prekey;
  EXPECT_TRUE(kem.prekey.last_resort);
  EXPECT_EQ(kem.prekey.public_key.size(), crypto::mlkem::kPublicKeySize);
  EXPECT_TRUE(crypto::verify_signature(bob.identity.verifying,
                                       prekey_sig_transcript(kKemPreKeyKind, bob.address, bob.device, kem.prekey.public_key),
                                       kem.prekey.signature));
  // Encapsulating to the public key and decapsulating with the secret shows that the two halves
  // belong together, which the signature alone would not.
  auto encapsulated = crypto::mlkem::encapsulate(kem.prekey.public_key, rng);
  ASSERT_TRUE(encapsulated);
  auto decapsulated = crypto::mlkem::decapsulate(kem.secret.view(), encapsulated->ciphertext);
  ASSERT_TRUE(decapsulated);
  EXPECT_TRUE(*decapsulated == encapsulated->shared_secret);

  // One byte stands in for the key: just the label, the separator and the kind are read here, so
  // its length does not matter.
  auto kem_transcript = prekey_sig_transcript(kKemPreKeyKind, bob.address, bob.device, Bytes{9});
  ByteReader r(kem_transcript);
  EXPECT_EQ(as_text(*r.take(21)), "morvane/v1/prekey-sig");
  EXPECT_EQ(r.u8(), 0);
  EXPECT_EQ(as_text(*r.take(10)), "kem-prekey");
}

TEST(PqxdhAd, PublicInitiatorLayout) {
  IdentityAddress initiator{RealmId::public_realm(), *Uuid::parse("00000000-0000-4000-8000-000000000001")};
  IdentityAddress responder{RealmId::tenant(*Uuid::parse("11111111-2222-4333-8444-555555555555")),
                            *Uuid::parse("00000000-0000-4000-8000-000000000002")};
  // Key32{n} sets the first byte and leaves the rest zero, so each key can be recognised by a
  // single byte at its start.
  IdentityPublic a{Key32{1}, Key32{2}};
  IdentityPublic b{Key32{3}, Key32{4}};
  auto ad = pqxdh_ad_transcript(initiator, a, responder, b);
  // The reader moves forward with each call, so the checks below must keep the order of the
  // layout: label, zero byte, then four fields, each after its length in 8 bytes.
  ByteReader r(ad);
  EXPECT_EQ(as_text(*r.take(13)), "morvane/v1/ad");
  EXPECT_EQ(r.u8(), 0);
  // "realm:PUBLIC/aci:" is 17 characters and the UUID 36, so 53.
  EXPECT_EQ(r.u64_be(), 53u);
  EXPECT_EQ(as_text(*r.take(53)), "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(r.u64_be(), 64u);
  auto identity = *r.take(64);
  // An identity is 64 bytes, the verifying key first and the exchange key from byte 32 on.
  EXPECT_EQ(identity[0], 1);
  EXPECT_EQ(identity[32], 2);
  auto responder_text = address_to_text(responder);
  EXPECT_EQ(r.u64_be(), responder_text.size());
  EXPECT_EQ(as_text(*r.take(responder_text.size())), responder_text);
  EXPECT_EQ(r.u64_be(), 64u);
  EXPECT_EQ((*r.take(64))[32], 4);
  // Nothing may follow the responder's identity, so an added field would fail here.
  EXPECT_TRUE(r.at_end());
}

TEST(Cofirma, SignsTheFramedTranscriptUnderTheDeviceKey) {
  SecretKey32 seed{std::array<std::uint8_t, 32>{0x42}};
  Uuid device = *Uuid::parse("00000000-0000-4000-8000-0000000000aa");
  auto data = to_bytes("dati");
  auto made = cofirma_sign(device, data, seed);
  EXPECT_EQ(made.device, device);
  auto transcript = cofirma_transcript(device, data);
  // Each part follows its length in 8 big-endian bytes: hexadecimal 12 is 18 for the label, 10 is
  // 16 for the device, 4 for "dati". With the lengths in place, bytes cannot shift from one part
  // to the next and leave the transcript the same.
  EXPECT_EQ(to_hex(transcript), "0000000000000012" + to_hex(as_bytes("morvane/v1/cofirma")) + "0000000000000010" +
                                    to_hex(device.bytes) + "0000000000000004" + to_hex(data));
  EXPECT_TRUE(crypto::verify_signature(crypto::ed25519_public_from_seed(seed), transcript, made.firma));
}

}  // namespace
}  // namespace qv::protocol
