/*
 * Checks joining and following a group against the MLS vectors. One test opens a Welcome and
 * verifies the group info inside it, then repeats each step with one bit changed and expects a
 * refusal. The others share one walk: join, then for each epoch process the proposals, process the
 * commit, merge it and compare the authenticator. The order matters, because each epoch builds on
 * the state the last merge left in the same group object.
 */
#include <gtest/gtest.h>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/mls/mls_group.hpp"
#include "qv/mls/tls.hpp"
#include "qv/test/vectors.hpp"
#include "vector_values.hpp"

namespace qv::mls {
namespace {

using test_values::hex_of;
using test_values::secret_of;

// A message of another kind than T makes std::get throw, so a field with the wrong wire format
// fails the running test.
template <typename T>
T message_of(const nlohmann::json& v) {
  auto message = decode_mls_message(hex_of(v));
  EXPECT_TRUE(message) << message.error().text();
  return std::get<T>(message->message);
}

SecretBytes secret_bytes(const nlohmann::json& v) {
  const auto bytes = hex_of(v);
  return SecretBytes(bytes.begin(), bytes.end());
}

TEST(WelcomeVectors, OpenAndVerify) {
  for (const auto& c : test::read_json("vectors/mls/welcome.json")) {
    if (c["cipher_suite"].get<int>() != 1) continue;
    const auto key_package = message_of<KeyPackage>(c["key_package"]);
    const auto welcome = message_of<Welcome>(c["welcome"]);
    auto opened = open_welcome(welcome, key_package, secret_bytes(c["init_priv"]));
    ASSERT_TRUE(opened) << opened.error().text();
    const auto signer = hex_of(c["signer_pub"]);
    EXPECT_TRUE(verify_group_info(opened->group_info, signer, opened->joiner_secret, opened->psk_secret));

    auto forged = opened->group_info;
    // The same check passed above with the tag intact, so this one bit is the whole cause of the
    // refusal.
    forged.confirmation_tag[0] ^= 1;
    EXPECT_FALSE(verify_group_info(forged, signer, opened->joiner_secret, opened->psk_secret));
    auto wrong_key = secret_bytes(c["init_priv"]);
    wrong_key[1] ^= 1;  // the low bits of byte 0 are clamped away
    EXPECT_FALSE(open_welcome(welcome, key_package, wrong_key));
  }
}

// A client that only joins and follows: every commit of the vector moves it to the next
// epoch, whose authenticator it must reach.
void follow(const char* file) {
  for (const auto& c : test::read_json(file)) {
    if (c["cipher_suite"].get<int>() != 1) continue;
    const auto key_package = message_of<KeyPackage>(c["key_package"]);
    const auto signature_key = secret_of(c["signature_priv"]);
    const auto public_key = crypto::ed25519_public_from_seed(signature_key);
    // ASSERT macros return from the function they stand in, so follow has to stay void.
    ASSERT_TRUE(std::ranges::equal(public_key, key_package.leaf_node.signature_key));
    KeyPackageBundle bundle{key_package, secret_bytes(c["init_priv"]), secret_bytes(c["encryption_priv"])};
    std::map<Bytes, SecretBytes> external;
    for (const auto& p : c["external_psks"]) external[hex_of(p["psk_id"])] = secret_bytes(p["psk"]);
    // The lookup holds external by reference, so the map must outlive its use in join and process.
    // An unknown id yields nullopt, not an empty secret.
    const ExternalPsks psks = [&](ByteView id) -> std::optional<SecretBytes> {
      auto it = external.find(Bytes(id.begin(), id.end()));
      if (it == external.end()) return std::nullopt;
      return it->second;
    };
    std::optional<RatchetTree> tree;
    // A null field leaves tree unset, and join then has just the Welcome to take it from.
    if (!c["ratchet_tree"].is_null()) tree = tls::decode<RatchetTree>(hex_of(c["ratchet_tree"])).value();
    auto group = MlsGroup::join(message_of<Welcome>(c["welcome"]), bundle, signature_key, tree, psks);
    ASSERT_TRUE(group) << file << ": " << group.error().text();
    EXPECT_EQ(to_hex(group->epoch_authenticator()), c["initial_epoch_authenticator"].get<std::string>());
    std::size_t n = 0;
    for (const auto& epoch : c["epochs"]) {
      // A commit may name proposals by reference, so the group must have processed them before it.
      for (const auto& p : epoch["proposals"]) {
        auto processed = group->process(decode_mls_message(hex_of(p)).value(), psks);
        ASSERT_TRUE(processed) << file << " epoch " << n << ": " << processed.error().text();
      }
      auto processed = group->process(decode_mls_message(hex_of(epoch["commit"])).value(), psks);
      ASSERT_TRUE(processed) << file << " epoch " << n << ": " << processed.error().text();
      // Processing a commit yields a StagedCommit; the authenticator compared below belongs to the
      // new epoch, so the merge has to come first.
      ASSERT_TRUE(group->merge(std::get<StagedCommit>(std::move(*processed))));
      EXPECT_EQ(to_hex(group->epoch_authenticator()), epoch["epoch_authenticator"].get<std::string>())
          << file << " epoch " << n;
      ++n;
    }
  }
}

TEST(PassiveClient, JoinsFromEveryWelcome) { follow("vectors/mls/passive-client-welcome.json"); }
TEST(PassiveClient, HandlesEveryKindOfCommit) { follow("vectors/mls/passive-client-handling-commit.json"); }
TEST(PassiveClient, FollowsARandomHistory) { follow("vectors/mls/passive-client-random.json"); }

}  // namespace
}  // namespace qv::mls
