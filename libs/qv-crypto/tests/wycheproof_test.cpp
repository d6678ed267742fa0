// Every Wycheproof vector of the primitives we use, each verdict checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/test/vectors.hpp"

namespace qv::crypto {
namespace {

using nlohmann::json;
using test::hex;

template <std::size_t N>
std::array<std::uint8_t, N> fixed(const Bytes& bytes) {
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N);
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

std::string label(const json& t) { return "tcId " + std::to_string(t["tcId"].get<int>()) + ": " + t["comment"].get<std::string>(); }

// Runs `check` on every vector of the file, and makes sure the file's own total was reached.
template <typename Check>
void for_each_vector(const std::string& file, Check check) {
  auto doc = test::read_json("vectors/wycheproof/" + file);
  std::size_t seen = 0;
  for (const auto& group : doc["testGroups"]) {
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE(label(t));
      check(group, t, t["result"].get<std::string>());
      ++seen;
    }
  }
  EXPECT_EQ(seen, doc["numberOfTests"].get<std::size_t>());
}

TEST(Wycheproof, X25519) {
  for_each_vector("x25519_test.json", [](const json&, const json& t, const std::string& result) {
    SecretKey32 secret(fixed<32>(hex(t["private"])));
    auto shared = x25519(secret, fixed<32>(hex(t["public"])));
    auto expected = hex(t["shared"]);
    if (std::all_of(expected.begin(), expected.end(), [](auto b) { return b == 0; })) {
      // A peer key of small order: the all-zero result is refused, never used as a key.
      EXPECT_NE(result, "valid");
      ASSERT_FALSE(shared);
      EXPECT_EQ(shared.error(), CryptoError::invalid_key_material());
      return;
    }
    ASSERT_TRUE(shared);
    EXPECT_EQ(Bytes(shared->expose().begin(), shared->expose().end()), expected);
  });
}

TEST(Wycheproof, Ed25519) {
  for_each_vector("ed25519_test.json", [](const json& group, const json& t, const std::string& result) {
    auto key = fixed<32>(hex(group["publicKey"]["pk"]));
    auto sig_bytes = hex(t["sig"]);
    if (sig_bytes.size() != 64) {
      // A signature of another length has no Sig64 form: nothing to verify.
      EXPECT_EQ(result, "invalid");
      return;
    }
    auto verdict = verify_signature(key, hex(t["msg"]), fixed<64>(sig_bytes));
    EXPECT_EQ(verdict.has_value(), result == "valid");
    if (!verdict) {
      EXPECT_EQ(verdict.error(), CryptoError::invalid_signature());
    }
  });
}

TEST(Wycheproof, ChaCha20Poly1305) {
  for_each_vector("chacha20_poly1305_test.json", [](const json&, const json& t, const std::string& result) {
    auto iv = hex(t["iv"]);
    if (iv.size() != 12) {
      // Our nonce type is 12 bytes: other sizes cannot be passed at all.
      EXPECT_EQ(result, "invalid");
      return;
    }
    auto key = fixed<32>(hex(t["key"]));
    auto nonce = fixed<12>(iv);
    auto aad = hex(t["aad"]);
    auto msg = hex(t["msg"]);
    auto sealed = hex(t["ct"]);
    auto tag = hex(t["tag"]);
    sealed.insert(sealed.end(), tag.begin(), tag.end());

    auto opened = aead_open(key, nonce, aad, sealed);
    if (result == "valid") {
      EXPECT_EQ(aead_seal(key, nonce, aad, msg), sealed);
      // The tag summed in pieces meets the vectors' edge cases too.
      AeadSealInPieces sealing(key, nonce, msg.size(), 3);
      auto stepped = sealing.room();
      for (std::size_t i = 0; i < sealing.pieces(); ++i) sealing.seal(i, msg, stepped);
      sealing.write_tag(aad, stepped);
      EXPECT_EQ(stepped, sealed);
      ASSERT_TRUE(opened);
      EXPECT_EQ(*opened, msg);
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), CryptoError::decryption_failed());
    }
  });
}

TEST(Wycheproof, HkdfSha256) {
  for_each_vector("hkdf_sha256_test.json", [](const json&, const json& t, const std::string& result) {
    Bytes out(t["size"].get<std::size_t>());
    bool ok = hkdf_sha256(hex(t["salt"]), hex(t["ikm"]), hex(t["info"]), out);
    EXPECT_EQ(ok, result == "valid");
    if (ok) {
      EXPECT_EQ(out, hex(t["okm"]));
    }
  });
}

template <auto Mac>
void check_mac(const json& group, const json& t, const std::string& result) {
  auto full = Mac(hex(t["key"]), hex(t["msg"]));
  auto tag = hex(t["tag"]);
  // Groups with a shorter tag size compare the truncated MAC.
  std::size_t tag_size = group["tagSize"].get<std::size_t>() / 8;
  bool match = tag.size() == tag_size && equal_ct(ByteView(full).first(tag_size), tag);
  EXPECT_EQ(match, result == "valid");
}

TEST(Wycheproof, HmacSha256) { for_each_vector("hmac_sha256_test.json", check_mac<hmac_sha256>); }
TEST(Wycheproof, HmacSha512) { for_each_vector("hmac_sha512_test.json", check_mac<hmac_sha512>); }

}  // namespace
}  // namespace qv::crypto
