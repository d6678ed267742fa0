// Run with an OpenSSL configuration that loads only the base provider (see CMakeLists.txt):
// neither SHA-256 nor HKDF can be fetched, and no derivation may go on with the buffer HKDF
// failed to fill.
#include <gtest/gtest.h>

#include <array>

#include "qv/crypto/age.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hpke.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/key_schedule.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"

namespace qv {
namespace {

SecretKey32 filled(std::uint8_t byte) {
  std::array<std::uint8_t, 32> a{};
  a.fill(byte);
  return SecretKey32{a};
}

// The other tests expect failures, so their passing means something only when this one passes too.
// The return value alone is checked, not the contents of out.
TEST(NoHkdf, TheConfigurationOffersNone) {
  std::array<std::uint8_t, 32> out{};
  ASSERT_FALSE(crypto::hkdf_sha256({}, filled(1).view(), {}, out))
      << "OPENSSL_CONF must name a configuration without HKDF for these tests to mean anything";
}

// The recipient is a real public key made from a fixed secret, so a refusal cannot be put down to
// a malformed key. Deriving and generating a pair are tried apart from sealing, as each has to
// return an error of its own.
TEST(NoHkdf, HpkeAndAgeStopWithAnError) {
  SeededRandom rng(2);
  EXPECT_FALSE(crypto::hpke::derive_key_pair(as_bytes("ikm")));
  EXPECT_FALSE(crypto::hpke::generate_key_pair(rng));
  const auto recipient = crypto::x25519_public(filled(5));
  EXPECT_FALSE(crypto::hpke::seal_base(crypto::hpke::AeadId::ChaCha20Poly1305, recipient, {}, {}, as_bytes("x"), rng));
  EXPECT_FALSE(crypto::age_encrypt(recipient, as_bytes("x"), rng));
}

TEST(NoHkdf, TheRatchetStopsWithAnError) {
  const auto dh = filled(2);
  auto step = protocol::root_step(filled(1), dh, std::nullopt);
  // Ends the test if a step came back, because the next line reads the error. The kind tells a
  // failed derivation from other protocol errors.
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error().kind, protocol::ProtocolError::Kind::Crypto);

  SeededRandom rng(1);
  const auto peer = crypto::x25519_public(filled(3));
  EXPECT_FALSE(protocol::ratchet_init_initiator(filled(1), {}, peer, rng));
}

TEST(NoHkdf, MlsDerivationsStopWithAnError) {
  const auto secret = filled(4);
  EXPECT_EQ(mls::expand_with_label<mls::kHashSize>(secret.view(), as_bytes("label"), {}).error().kind,
            mls::MlsError::Kind::Crypto);
  // The same expansion with its length, 48 bytes, passed at run time instead of fixed by a
  // template argument.
  EXPECT_FALSE(mls::expand_with_label(secret.view(), as_bytes("label"), {}, 48));
  EXPECT_FALSE(mls::derive_secret(secret.view(), as_bytes("label")));
  EXPECT_FALSE(mls::derive_tree_secret<mls::kAeadKeySize>(secret.view(), as_bytes("key"), 0));
  EXPECT_FALSE(mls::derive_epoch_secrets(mls::HashSecret{}, mls::HashSecret{}, mls::HashSecret{}, mls::GroupContext{}));
}

}  // namespace
}  // namespace qv
