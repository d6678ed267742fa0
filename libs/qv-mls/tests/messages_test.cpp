#include <gtest/gtest.h>

#include "qv/crypto/hex.hpp"
#include "qv/mls/framing.hpp"
#include "qv/test/vectors.hpp"

namespace qv::mls {
namespace {

// Decodes the field as T and checks that it encodes back to the same bytes.
template <typename T>
T round_trip(const nlohmann::json& c, const char* field) {
  const auto bytes = test::hex(c[field].get<std::string>());
  auto decoded = tls::decode<T>(bytes);
  EXPECT_TRUE(decoded) << field << ": " << (decoded ? "" : decoded.error().text());
  if (!decoded) return T{};
  auto encoded = tls::encode(*decoded);
  EXPECT_TRUE(encoded) << field;
  if (encoded) {
    EXPECT_EQ(to_hex(*encoded), to_hex(bytes)) << field;
  }
  return *decoded;
}

template <typename T>
void expect_message(const nlohmann::json& c, const char* field) {
  const auto bytes = test::hex(c[field].get<std::string>());
  auto decoded = decode_mls_message(bytes);
  ASSERT_TRUE(decoded) << field << ": " << decoded.error().text();
  EXPECT_TRUE(std::holds_alternative<T>(decoded->message)) << field;
  EXPECT_EQ(to_hex(*tls::encode(*decoded)), to_hex(bytes)) << field;
}

// The cases carry no ciphersuite; their structures decode the same whatever the suite.
TEST(Messages, FramingDecodesAndReencodes) {
  for (const auto& c : test::read_json("vectors/mls/messages.json")) {
    expect_message<PublicMessage>(c, "public_message_application");
    expect_message<PublicMessage>(c, "public_message_proposal");
    expect_message<PublicMessage>(c, "public_message_commit");
    expect_message<PrivateMessage>(c, "private_message");
    expect_message<Welcome>(c, "mls_welcome");
    expect_message<GroupInfo>(c, "mls_group_info");
    expect_message<KeyPackage>(c, "mls_key_package");

    const auto app = std::get<PublicMessage>(decode_mls_message(test::hex(c["public_message_application"])).value().message);
    EXPECT_EQ(content_type(app.content.content), ContentType::Application);
    const auto prop = std::get<PublicMessage>(decode_mls_message(test::hex(c["public_message_proposal"])).value().message);
    EXPECT_EQ(content_type(prop.content.content), ContentType::Proposal);
    const auto commit = std::get<PublicMessage>(decode_mls_message(test::hex(c["public_message_commit"])).value().message);
    EXPECT_EQ(content_type(commit.content.content), ContentType::Commit);
  }
}

// These structures are decoded and re-encoded only: what they mean (the ratchet tree,
// TreeKEM, proposals and commits applied, Welcome processing) is built on top of this codec.
TEST(Messages, GroupStructuresDecodeAndReencode) {
  for (const auto& c : test::read_json("vectors/mls/messages.json")) {
    round_trip<RatchetTree>(c, "ratchet_tree");
    round_trip<GroupSecrets>(c, "group_secrets");
    round_trip<Add>(c, "add_proposal");
    round_trip<Update>(c, "update_proposal");
    round_trip<Remove>(c, "remove_proposal");
    round_trip<PreSharedKey>(c, "pre_shared_key_proposal");
    round_trip<ReInit>(c, "re_init_proposal");
    round_trip<ExternalInit>(c, "external_init_proposal");
    round_trip<GroupContextExtensions>(c, "group_context_extensions_proposal");
    round_trip<Commit>(c, "commit");
  }
}

}  // namespace
}  // namespace qv::mls
