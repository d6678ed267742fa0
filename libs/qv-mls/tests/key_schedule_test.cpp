/*
 * Runs the key schedule over a chain of epochs and compares each derived secret with its vector.
 * For each epoch it builds the group context, derives the secrets from the previous init secret,
 * the commit secret and the PSK secret, then checks the external public key and an exported
 * secret. It also derives the epoch from the joiner secret alone, as a new member would. The init
 * secret links the rounds, so the epochs must run in file order.
 */
#include <gtest/gtest.h>

#include "qv/crypto/hex.hpp"
#include "qv/mls/key_schedule.hpp"
#include "qv/test/vectors.hpp"
#include "vector_values.hpp"

namespace qv::mls {
namespace {

using test_values::secret_of;

TEST(KeySchedule, MatchesEveryEpochOfSuiteOne) {
  bool seen = false;
  for (const auto& c : test::read_json("vectors/mls/key-schedule.json")) {
    // The other suites hash, sign or encrypt with primitives this library does not offer.
    if (c["cipher_suite"] != kCipherSuite) continue;
    seen = true;
    const auto group_id = test::hex(c["group_id"].get<std::string>());
    auto init_secret = secret_of(c["initial_init_secret"]);
    std::uint64_t epoch = 0;
    for (const auto& e : c["epochs"]) {
      SCOPED_TRACE(epoch);
      GroupContext context;
      context.group_id = group_id;
      // The context takes the value before the increment, so the first epoch runs as 0 and the
      // second as 1.
      context.epoch = epoch++;
      context.tree_hash = test::hex(e["tree_hash"].get<std::string>());
      context.confirmed_transcript_hash = test::hex(e["confirmed_transcript_hash"].get<std::string>());
      // The encoded context is an input to the derivation, so an encoding error shows here before
      // it shows as wrong secrets.
      EXPECT_EQ(to_hex(*tls::encode(context)), e["group_context"].get<std::string>());

      auto secrets = derive_epoch_secrets(init_secret, secret_of(e["commit_secret"]), secret_of(e["psk_secret"]),
                                          context);
      ASSERT_TRUE(secrets);
      // Each name doubles as the JSON key of the expected value, so it must keep the vector file's
      // spelling.
      const std::pair<const char*, const HashSecret*> outputs[] = {
          {"joiner_secret", &secrets->joiner_secret},
          {"welcome_secret", &secrets->welcome_secret},
          {"init_secret", &secrets->init_secret},
          {"sender_data_secret", &secrets->sender_data_secret},
          {"encryption_secret", &secrets->encryption_secret},
          {"exporter_secret", &secrets->exporter_secret},
          {"epoch_authenticator", &secrets->epoch_authenticator},
          {"external_secret", &secrets->external_secret},
          {"confirmation_key", &secrets->confirmation_key},
          {"membership_key", &secrets->membership_key},
          {"resumption_psk", &secrets->resumption_psk},
      };
      for (const auto& [name, value] : outputs) {
        EXPECT_EQ(to_hex(value->view()), e[name].get<std::string>()) << name;
      }

      EXPECT_EQ(to_hex(external_public_key(secrets->external_secret).value()), e["external_pub"].get<std::string>());

      const auto& exporter = e["exporter"];
      // The label is a string that happens to look like hex: its characters are the label.
      const auto exporter_label = exporter["label"].get<std::string>();
      auto exported = export_secret(secrets->exporter_secret, as_bytes(exporter_label),
                                    test::hex(exporter["context"].get<std::string>()),
                                    exporter["length"].get<std::uint16_t>());
      ASSERT_TRUE(exported);
      EXPECT_EQ(to_hex(*exported), exporter["secret"].get<std::string>());

      // A joiner that only has the joiner secret reaches the same epoch.
      auto joined = derive_epoch_secrets_from_joiner(secrets->joiner_secret, secret_of(e["psk_secret"]), context);
      ASSERT_TRUE(joined);
      EXPECT_EQ(joined->epoch_authenticator, secrets->epoch_authenticator);
      EXPECT_EQ(joined->init_secret, secrets->init_secret);

      // The next epoch starts from this secret; one wrong link would spoil all later epochs of the
      // case.
      init_secret = secrets->init_secret;
    }
  }
  // Fails the test if no case was of this suite, as the loop would then have checked nothing.
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace qv::mls
