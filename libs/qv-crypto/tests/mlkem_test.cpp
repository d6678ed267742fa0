/*
 * Checks ML-KEM-768 key generation, encapsulation and decapsulation against Wycheproof cases and
 * fixed vectors, then by a round trip. The vector tests use entry points that take the seed or
 * message as an argument, so keys, ciphertexts and shared secrets can be compared byte for byte.
 * Errors are expected for wrong lengths and for keys that fail their checks. A ciphertext of the
 * right length that does not match still gives a key, only a different one.
 */
#include "qv/crypto/mlkem.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <map>

#include "mlkem_internal.hpp"
#include "qv/test/vectors.hpp"
#include "sha3.hpp"

namespace qv::crypto::mlkem {
namespace {

Bytes bytes_of(ByteView v) { return {v.begin(), v.end()}; }

// A wrong size fails the test, and the copy is capped at 32 bytes so that neither a short nor a
// long input runs past a buffer.
SecretKey32 secret32(const Bytes& b) {
  EXPECT_EQ(b.size(), 32u);
  SecretKey32 out;
  std::copy_n(b.begin(), std::min<std::size_t>(b.size(), 32), out.mut().begin());
  return out;
}

// "name = hex" lines of the vector files in vectors/ml-kem.
std::map<std::string, std::string> read_named(const std::string& relative) {
  std::map<std::string, std::string> out;
  std::istringstream text(test::read_text(test::shared_path(relative)));
  std::string line;
  while (std::getline(text, line)) {
    auto eq = line.find(" = ");
    // Lines without " = " are skipped, and emplace keeps the first value if a name is repeated.
    if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 3));
  }
  return out;
}

// The case must contain the named field: operator[] on a const json does not create a missing one.
void expect_field(ByteView actual, const nlohmann::json& t, const char* name) {
  EXPECT_EQ(bytes_of(actual), test::hex(t[name])) << name;
}

// Runs check on every case of a Wycheproof file, each under its id and comment.
template <typename Check>
void for_each_case(const std::string& relative, Check check) {
  auto file = test::read_json(relative);
  for (const auto& group : file["testGroups"]) {
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE(testing::Message() << "tcId " << t["tcId"] << " " << t.value("comment", ""));
      // An ASSERT or a return inside check leaves only that call, so the remaining cases still
      // run.
      check(t);
    }
  }
}

// Those vectors follow the draft key generation, G(d) without the parameter byte.
KeyPair draft_keygen(const Bytes& d, const Bytes& z) {
  // The first half of the hash is rho and the second sigma; z is not hashed and goes into the
  // secret key as given.
  std::array<std::uint8_t, 64> rho_sigma;
  sha3_512({d}, rho_sigma);
  return keygen_from_rho_sigma(ByteView(rho_sigma).first(32), ByteView(rho_sigma).last(32), secret32(z));
}

TEST(MlKemWycheproof, KeygenFromSeed) {
  for_each_case("vectors/wycheproof/mlkem_768_keygen_seed_test.json", [](const nlohmann::json& t) {
    auto keys = keygen_from_seed(test::hex(t["seed"]));
    ASSERT_TRUE(keys);
    expect_field(keys->public_key, t, "ek");
    expect_field(keys->secret_key.view(), t, "dk");
  });
}

TEST(MlKemWycheproof, KeygenThenDecapsulate) {
  for_each_case("vectors/wycheproof/mlkem_768_test.json", [](const nlohmann::json& t) {
    auto seed = test::hex(t["seed"]);
    auto keys = keygen_from_seed(seed);
    // Decided before the case's result is looked at: without keys there is nothing to decapsulate
    // with, so a seed of the wrong size ends the case here.
    if (seed.size() != kSeedSize) {
      ASSERT_FALSE(keys);
      EXPECT_EQ(keys.error(), CryptoError::invalid_length(kSeedSize, seed.size()));
      return;
    }
    ASSERT_TRUE(keys);
    expect_field(keys->public_key, t, "ek");
    auto c = test::hex(t["c"]);
    auto k = decapsulate(keys->secret_key.view(), c);
    // Once the seed has been accepted, the only failure expected is a ciphertext of the wrong
    // length. Other altered ciphertexts count as valid and have their own K.
    if (t["result"] == "invalid") {
      ASSERT_FALSE(k);
      EXPECT_EQ(k.error(), CryptoError::invalid_length(kCiphertextSize, c.size()));
    } else {
      ASSERT_TRUE(k);
      expect_field(k->view(), t, "K");
    }
  });
}

TEST(MlKemWycheproof, Encapsulate) {
  for_each_case("vectors/wycheproof/mlkem_768_encaps_test.json", [](const nlohmann::json& t) {
    auto ek = test::hex(t["ek"]);
    auto out = encapsulate_with(ek, secret32(test::hex(t["m"])));
    if (t["result"] == "invalid") {
      ASSERT_FALSE(out);
      // The length is judged first, so kem_failure means a key of the right size was refused for
      // its contents.
      EXPECT_EQ(out.error(), ek.size() == kPublicKeySize ? CryptoError::kem_failure()
                                                         : CryptoError::invalid_length(kPublicKeySize, ek.size()));
    } else {
      ASSERT_TRUE(out);
      expect_field(out->ciphertext, t, "c");
      expect_field(out->shared_secret.view(), t, "K");
    }
  });
}

TEST(MlKemWycheproof, DecapsulateWithKeyChecks) {
  for_each_case("vectors/wycheproof/mlkem_768_semi_expanded_decaps_test.json", [](const nlohmann::json& t) {
    auto dk = test::hex(t["dk"]);
    auto c = test::hex(t["c"]);
    auto k = decapsulate(dk, c);
    if (t["result"] == "valid") {
      ASSERT_TRUE(k);
      expect_field(k->view(), t, "K");
      return;
    }
    ASSERT_FALSE(k);
    // The first flag names the reason and so selects the error; flags other than the two about
    // length must end in kem_failure.
    std::string flag = t["flags"][0];
    if (flag == "IncorrectCiphertextLength") {
      EXPECT_EQ(k.error(), CryptoError::invalid_length(kCiphertextSize, c.size()));
    } else if (flag == "IncorrectDecapsulationKeyLength") {
      EXPECT_EQ(k.error(), CryptoError::invalid_length(kSecretKeySize, dk.size()));
    } else {
      EXPECT_EQ(k.error(), CryptoError::kem_failure());
    }
  });
}

TEST(MlKemVectors, IntermediateValues) {
  auto v = read_named("vectors/ml-kem/intermediate-ML-KEM-768.txt");
  // rho and sigma are passed in directly, so this test leaves out the hash that derives them from
  // a seed. The keys of the map are the Greek letters as the file spells them.
  auto keys = keygen_from_rho_sigma(test::hex(v.at("ρ")), test::hex(v.at("σ")), secret32(test::hex(v.at("z"))));
  EXPECT_EQ(bytes_of(keys.public_key), test::hex(v.at("ek")));
  EXPECT_EQ(bytes_of(keys.secret_key.view()), test::hex(v.at("dk")));

  auto sent = encapsulate_with(keys.public_key, secret32(test::hex(v.at("m"))));
  ASSERT_TRUE(sent);
  EXPECT_EQ(bytes_of(sent->ciphertext), test::hex(v.at("c")));
  EXPECT_EQ(bytes_of(sent->shared_secret.view()), test::hex(v.at("K")));
  auto received = decapsulate(keys.secret_key.view(), sent->ciphertext);
  ASSERT_TRUE(received);
  EXPECT_EQ(bytes_of(received->view()), test::hex(v.at("K")));
}

TEST(MlKemVectors, UnluckySampling) {
  auto v = read_named("vectors/ml-kem/unluckysample-ML-KEM-768.txt");
  // These vectors start from d and z, so the keys go through the draft derivation;
  // keygen_from_seed would give other keys.
  auto keys = draft_keygen(test::hex(v.at("d")), test::hex(v.at("z")));
  EXPECT_EQ(bytes_of(keys.public_key), test::hex(v.at("ek")));
  EXPECT_EQ(bytes_of(keys.secret_key.view()), test::hex(v.at("dk")));
  auto sent = encapsulate_with(keys.public_key, secret32(test::hex(v.at("m"))));
  ASSERT_TRUE(sent);
  EXPECT_EQ(bytes_of(sent->ciphertext), test::hex(v.at("c")));
  EXPECT_EQ(bytes_of(sent->shared_secret.view()), test::hex(v.at("K")));
}

// A comparison that stopped at a zero byte would accept this ciphertext.
TEST(MlKemVectors, StrcmpRejection) {
  auto v = read_named("vectors/ml-kem/strcmp-ML-KEM-768.txt");
  // A value is expected here, not an error: K is the key that a rejected ciphertext yields.
  auto k = decapsulate(test::hex(v.at("dk")), test::hex(v.at("c")));
  ASSERT_TRUE(k);
  EXPECT_EQ(bytes_of(k->view()), test::hex(v.at("K")));
}

TEST(MlKem, RoundTripAndImplicitRejection) {
  SeededRandom rng(11);
  auto keys = generate(rng);
  auto sent = encapsulate(keys.public_key, rng);
  ASSERT_TRUE(sent);
  auto received = decapsulate(keys.secret_key.view(), sent->ciphertext);
  ASSERT_TRUE(received);
  EXPECT_EQ(*received, sent->shared_secret);

  // A changed ciphertext gives J(z || c'), the same on every attempt, not the sender's key.
  for (std::size_t position : {std::size_t{0}, std::size_t{959}, std::size_t{960}, kCiphertextSize - 1}) {
    auto tampered = sent->ciphertext;
    tampered[position] ^= 0x01;
    auto rejected = decapsulate(keys.secret_key.view(), tampered);
    ASSERT_TRUE(rejected) << position;
    EXPECT_FALSE(*rejected == sent->shared_secret) << position;
    SharedSecret expected;
    // Recomputes the rejection key independently: z is the last 32 bytes of the secret key, hashed
    // together with the altered ciphertext, not the one that was sent.
    shake256({keys.secret_key.view().last(32), tampered}, expected.mut());
    EXPECT_EQ(*rejected, expected) << position;
  }
}

}  // namespace
}  // namespace qv::crypto::mlkem
