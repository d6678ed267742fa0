/*
 * Checks the label-bound MLS primitives (hashing, key derivation, signing and HPKE encryption)
 * against JSON test vectors. The fixture picks the cases, and each of its tests turns their hex
 * into bytes, calls the library and compares the results. Signatures and ciphertexts are also made
 * afresh and passed back through the opposite call, then tried with a changed label, context or
 * content that must be refused. Two tests outside the fixture cover KeyPackage references and the
 * output limit of the expansion.
 */
#include <gtest/gtest.h>

#include "qv/crypto/hex.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/encrypt_with_label.hpp"
#include "qv/mls/framing.hpp"
#include "qv/test/vectors.hpp"
#include "vector_values.hpp"

namespace qv::mls {
namespace {

using nlohmann::json;

std::string text(const json& v) { return v.get<std::string>(); }
using test_values::hex_of;

class CryptoBasics : public ::testing::Test {
 protected:
  // Builds a new array at each call, so the tests share no state through it.
  static json cases() {
    json out = json::array();
    for (const auto& c : test::read_json("vectors/mls/crypto-basics.json")) {
      // Only ciphersuite 1 is built; the other suites' cases use other primitives.
      if (c["cipher_suite"] == kCipherSuite) out.push_back(c);
    }
    return out;
  }
};

TEST_F(CryptoBasics, RefHash) {
  for (const auto& c : cases()) {
    const auto& v = c["ref_hash"];
    EXPECT_EQ(to_hex(*ref_hash(as_bytes(text(v["label"])), hex_of(v["value"]))), text(v["out"]));
  }
}

TEST_F(CryptoBasics, ExpandWithLabel) {
  for (const auto& c : cases()) {
    const auto& v = c["expand_with_label"];
    auto out = expand_with_label(hex_of(v["secret"]), as_bytes(text(v["label"])), hex_of(v["context"]),
                                 v["length"].get<std::uint16_t>());
    ASSERT_TRUE(out);
    EXPECT_EQ(to_hex(*out), text(v["out"]));
  }
}

TEST_F(CryptoBasics, DeriveSecret) {
  for (const auto& c : cases()) {
    const auto& v = c["derive_secret"];
    EXPECT_EQ(to_hex(derive_secret(hex_of(v["secret"]), as_bytes(text(v["label"])))->view()), text(v["out"]));
  }
}

TEST_F(CryptoBasics, DeriveTreeSecret) {
  for (const auto& c : cases()) {
    const auto& v = c["derive_tree_secret"];
    // The output size is a template argument, fixed at compile time, so the vector's own length
    // has to match it before the bytes can be compared.
    ASSERT_EQ(v["length"], kHashSize);
    auto out = derive_tree_secret<kHashSize>(hex_of(v["secret"]), as_bytes(text(v["label"])),
                                             v["generation"].get<std::uint32_t>());
    ASSERT_TRUE(out);
    EXPECT_EQ(to_hex(out->view()), text(v["out"]));
  }
}

TEST_F(CryptoBasics, SignWithLabel) {
  for (const auto& c : cases()) {
    const auto& v = c["sign_with_label"];
    const auto priv = hex_of(v["priv"]);
    const auto pub = hex_of(v["pub"]);
    const auto content = hex_of(v["content"]);
    // Held in a named string so that the label outlives the later uses of lbl.
    const auto label_text = text(v["label"]);
    const auto lbl = as_bytes(label_text);
    const auto signature = hex_of(v["signature"]);
    EXPECT_TRUE(verify_with_label(pub, lbl, content, signature));
    // Has to come before the span below: a span of fixed size 32 built from a pointer does not
    // check the buffer behind it.
    ASSERT_EQ(priv.size(), 32u);
    SecretKey32 key(std::span<const std::uint8_t, 32>(priv.data(), 32));
    const auto ours = sign_with_label(key, lbl, content);
    ASSERT_TRUE(ours);
    EXPECT_TRUE(verify_with_label(pub, lbl, content, *ours));
    // Ed25519 is deterministic.
    EXPECT_EQ(to_hex(*ours), to_hex(signature));
    // The label is bound: the same signature under another label or content fails.
    EXPECT_FALSE(verify_with_label(pub, as_bytes("other"), content, signature));
    auto changed = content;
    // The old bytes stay as a prefix, so a check that stopped at the former length would miss this
    // change.
    changed.push_back(0);
    EXPECT_FALSE(verify_with_label(pub, lbl, changed, signature));
    // An Ed25519 signature has 64 bytes; one cut to 63 must be refused.
    EXPECT_FALSE(verify_with_label(pub, lbl, content, ByteView(signature).first(63)));
  }
}

TEST_F(CryptoBasics, EncryptWithLabel) {
  SeededRandom random(3);
  for (const auto& c : cases()) {
    const auto& v = c["encrypt_with_label"];
    const auto priv = hex_of(v["priv"]);
    const auto pub = hex_of(v["pub"]);
    const auto label_text = text(v["label"]);
    const auto lbl = as_bytes(label_text);
    const auto context = hex_of(v["context"]);
    const auto plaintext = hex_of(v["plaintext"]);
    const HpkeCiphertext given{hex_of(v["kem_output"]), hex_of(v["ciphertext"])};
    auto opened = decrypt_with_label(priv, lbl, context, given);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, plaintext);

    // HPKE draws a fresh ephemeral key, so this output is not compared with the vector's
    // ciphertext; decrypting it again is the check.
    auto ours = encrypt_with_label(pub, lbl, context, plaintext, random);
    ASSERT_TRUE(ours);
    auto reopened = decrypt_with_label(priv, lbl, context, *ours);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(*reopened, plaintext);
    // Label and context are bound into the HPKE info.
    EXPECT_FALSE(decrypt_with_label(priv, as_bytes("other"), context, given));
    auto other_context = context;
    other_context.push_back(0);
    EXPECT_FALSE(decrypt_with_label(priv, lbl, other_context, given));
  }
}

// Welcome processing itself is built later; here the Welcome only names the KeyPackage it
// is for, by the reference computed over that KeyPackage's encoding.
TEST(MakeKeyPackageRef, NamesTheKeyPackageOfAWelcome) {
  bool seen = false;
  for (const auto& c : test::read_json("vectors/mls/welcome.json")) {
    // The other suites hash, sign or encrypt with primitives this library does not offer.
    if (c["cipher_suite"] != kCipherSuite) continue;
    seen = true;
    auto key_package = decode_mls_message(hex_of(c["key_package"]));
    auto welcome = decode_mls_message(hex_of(c["welcome"]));
    ASSERT_TRUE(key_package);
    ASSERT_TRUE(welcome);
    // The KeyPackage is taken out of its MLSMessage and encoded alone, so the wrapper's version
    // and wire format stay out of the hash.
    auto ref = make_key_package_ref(*tls::encode(std::get<KeyPackage>(key_package->message)));
    ASSERT_TRUE(ref);
    const auto& secrets = std::get<Welcome>(welcome->message).secrets;
    ASSERT_EQ(secrets.size(), 1u);
    EXPECT_EQ(to_hex(*ref), to_hex(secrets[0].new_member));
  }
  // Without this, a file holding no case of this suite would pass with nothing compared.
  EXPECT_TRUE(seen);
}

TEST(ExpandWithLabel, RefusesMoreThanHkdfGives) {
  // HKDF-Expand gives at most 255 blocks of the hash size. With SHA-256 that is 255 * 32 = 8160
  // bytes, so 8161 is refused and 8160, the limit itself, is still granted below.
  auto out = expand_with_label(Bytes(32, 1), as_bytes("x"), {}, 255 * 32 + 1);
  ASSERT_FALSE(out);
  EXPECT_TRUE(expand_with_label(Bytes(32, 1), as_bytes("x"), {}, 255 * 32));
}

}  // namespace
}  // namespace qv::mls
