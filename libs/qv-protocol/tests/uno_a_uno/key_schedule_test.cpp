// Expected values from key_schedule_reference.py (its output is key_schedule_reference.out).
#include <gtest/gtest.h>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/protocol/uno_a_uno/sealed_sender.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"

namespace qv::protocol {
namespace {

// Each party's key is one repeated byte, so the byte serves as the key's name in the calls below.
SecretKey32 filled(std::uint8_t byte) {
  std::array<std::uint8_t, 32> a{};
  a.fill(byte);
  return SecretKey32{a};
}

// The first argument gives the secret, the second the key whose public half is used. Swapping them
// yields the same result, since both sides of an exchange must agree.
SecretKey32 dh(std::uint8_t own, std::uint8_t peer) {
  return *crypto::x25519(filled(own), crypto::x25519_public(filled(peer)));
}

std::string hex(const SecretKey32& key) { return to_hex(key.view()); }

struct KeySchedule : ::testing::Test {
  // Alice's identity 1, the ephemeral 2, Bob's identity 3, his signed prekey 4, one-time 5.
  SecretKey32 dh1 = dh(0x01, 0x04);
  // The pairs are: identity with signed prekey in dh1, ephemeral with Bob's identity here,
  // ephemeral with signed prekey in dh3, ephemeral with one-time prekey in dh4.
  SecretKey32 dh2 = dh(0x02, 0x03);
  SecretKey32 dh3 = dh(0x02, 0x04);
  SecretKey32 dh4 = dh(0x02, 0x05);
  SecretKey32 kem = filled(0x06);
  // Must stay after the members it uses: they are initialised in the order of declaration.
  SecretKey32 root = pqxdh_root(dh1, dh2, dh3, dh4, kem);
};

TEST_F(KeySchedule, InitialRootWithAndWithoutOneTimePrekey) {
  // Leaving dh4 out gives a root of its own, so both sides must agree on whether a one-time prekey
  // took part.
  EXPECT_EQ(hex(pqxdh_root(dh1, dh2, dh3, std::nullopt, kem)),
            "a861f5f573d1bdef8d812f61d3202daf16bf3d9bf6452719b7f7eb1d874f6940");
  EXPECT_EQ(hex(root), "895082947fd005f50184b353b0489d60fe2bff4196c2f941025a399996611c8d");
}

TEST_F(KeySchedule, RootAndChainSteps) {
  auto step = root_step(root, dh(0x07, 0x04), std::nullopt).value();
  EXPECT_EQ(hex(step.root), "29745c4b5ec3ba0b2c0625c0b452d1fd92984d63c25387500284725cf881742f");
  EXPECT_EQ(hex(step.chain), "50a048d7921b810d0335a6a2bf3b631746c446ab950c5be11d9f029a0a1589aa");
  // Same root and same exchange, plus a third secret: both outputs change, not just one.
  auto pq = root_step(root, dh(0x07, 0x04), filled(0x08)).value();
  EXPECT_EQ(hex(pq.root), "9dca5727665d52d808d8d7bc08380112ffaea9cc98d6f545b3ae3c9aa6595183");
  EXPECT_EQ(hex(pq.chain), "ea120531bd0df7b9c7873a339aa78e57f7f03afe54a09508aa2b25f50127b950");
  // Continues from the chain of the step without the extra secret, so an error there shows up here
  // again.
  auto chain = chain_step(step.chain);
  EXPECT_EQ(hex(chain.next_chain), "67c3907405f4799c505b5f3a1411f403cd6e6cf91eb60413165ee9c513ea3708");
  EXPECT_EQ(hex(chain.message_key), "e62ffaa1924dc5d3494fd6229abd6c026dcb7abb45ec613cccc3ccdc53641ba4");
}

TEST_F(KeySchedule, FrankingKeySessionIdAndPublicBinding) {
  OneToOneSession session;
  session.franking_key = franking_key_from_root(root);
  EXPECT_EQ(hex(session.franking_key), "b87a9d4520704903d594f1eff7778173e69d0119bb161be8273da20437ed05ee");
  // Takes the session, not the root. The franking key is the one member set before the call; the
  // others keep their defaults.
  EXPECT_EQ(to_hex(session_id_from_root(session)), "afac32e0924f59e534a8d7735fe8ac3e3eb5548c24254d6e570c73138b48f609");
  auto binding = public_policy_binding();
  EXPECT_EQ(binding.domain, "PUBLIC");
  EXPECT_EQ(binding.epoch, 0u);
  EXPECT_EQ(to_hex(binding.digest), "a34fb319ba46d60fd6b20b2b4d584dc842b676464110bf38f1172b816d78f828");
}

TEST_F(KeySchedule, SealedSenderKeyTakesTheEphemeralKeyFirst) {
  Key32 ephemeral = crypto::x25519_public(filled(0x09));
  Key32 recipient = crypto::x25519_public(filled(0x03));
  SecretKey32 shared = dh(0x09, 0x03);
  EXPECT_EQ(hex(sealed_sender_key(shared, ephemeral, recipient)),
            "760814afd4aa677035375b02e2dff354fa489e6ca8e1e0c431c1169c9dd2e37d");
  // The two public keys are not interchangeable: swapped, they give another key from the same
  // shared secret.
  EXPECT_FALSE(sealed_sender_key(shared, recipient, ephemeral) == sealed_sender_key(shared, ephemeral, recipient));
}

}  // namespace
}  // namespace qv::protocol
