#include <gtest/gtest.h>

#include "qv/crypto/hex.hpp"
#include "qv/mls/protection.hpp"
#include "qv/test/vectors.hpp"

namespace qv::mls {
namespace {

using nlohmann::json;

Bytes hex_of(const json& v) { return test::hex(v.get<std::string>()); }

SecretKey32 signing_key_of(const json& v) {
  auto bytes = hex_of(v);
  SecretKey32 out;
  std::copy(bytes.begin(), bytes.end(), out.data());
  return out;
}

std::vector<json> suite_one_cases() {
  std::vector<json> out;
  for (const auto& c : test::read_json("vectors/mls/message-protection.json")) {
    if (c["cipher_suite"] == kCipherSuite) out.push_back(c);
  }
  return out;
}

GroupContext context_of(const json& c) {
  GroupContext context;
  context.group_id = hex_of(c["group_id"]);
  context.epoch = c["epoch"].get<std::uint64_t>();
  context.tree_hash = hex_of(c["tree_hash"]);
  context.confirmed_transcript_hash = hex_of(c["confirmed_transcript_hash"]);
  return context;
}

PublicMessage public_message_of(const json& v) {
  auto message = decode_mls_message(hex_of(v));
  EXPECT_TRUE(message);
  return std::get<PublicMessage>(message.value().message);
}

Content content_of(const json& c, const char* field) {
  if (std::string_view(field) == "proposal") return ProposalContent{*tls::decode<Proposal>(hex_of(c[field]))};
  if (std::string_view(field) == "commit") return CommitContent{*tls::decode<Commit>(hex_of(c[field]))};
  return ApplicationContent{hex_of(c[field])};
}

TEST(MessageProtection, PublicMessagesOpenAndAreRemade) {
  const auto cases = suite_one_cases();
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto context = context_of(c);
    const auto membership_key = hex_of(c["membership_key"]);
    const auto signature_pub = hex_of(c["signature_pub"]);
    for (const char* field : {"proposal", "commit"}) {
      SCOPED_TRACE(field);
      const auto expected = content_of(c, field);
      const auto message = public_message_of(c[std::string(field) + "_pub"]);
      auto opened = open_public_message(message, context, membership_key);
      ASSERT_TRUE(opened) << opened.error().text();
      EXPECT_TRUE(verify_content(*opened, context, signature_pub));
      EXPECT_EQ(opened->content.content, expected);

      // Ours, from the same framing, open and verify the same way.
      FramedContent framed{context.group_id, context.epoch, MemberSender{1}, {}, expected};
      auto signed_content =
          sign_content(WireFormat::PublicMessage, framed, context, signing_key_of(c["signature_priv"]));
      ASSERT_TRUE(signed_content);
      signed_content->auth.confirmation_tag = message.auth.confirmation_tag;
      auto ours = make_public_message(*signed_content, context, membership_key);
      ASSERT_TRUE(ours);
      auto reopened = open_public_message(*tls::decode<PublicMessage>(*tls::encode(*ours)), context, membership_key);
      ASSERT_TRUE(reopened);
      EXPECT_TRUE(verify_content(*reopened, context, signature_pub));
      EXPECT_EQ(reopened->content.content, expected);
    }
    // Application data never travels in a PublicMessage.
    FramedContent application{context.group_id, context.epoch, MemberSender{1}, {}, content_of(c, "application")};
    auto refused = sign_content(WireFormat::PublicMessage, application, context, signing_key_of(c["signature_priv"]));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::ApplicationNotPrivate);
  }
}

class PublicMessageFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto c = suite_one_cases().at(0);
    context_ = context_of(c);
    membership_key_ = hex_of(c["membership_key"]);
    signature_pub_ = hex_of(c["signature_pub"]);
    message_ = public_message_of(c["proposal_pub"]);
  }
  GroupContext context_;
  Bytes membership_key_;
  Bytes signature_pub_;
  PublicMessage message_;
};

TEST_F(PublicMessageFaults, EachChangeIsCaught) {
  struct Case {
    const char* what;
    std::function<void(PublicMessage&, GroupContext&, Bytes&)> change;
    MlsError::Kind kind;
  };
  const Case cases[] = {
      {"other group", [](auto&, auto& ctx, auto&) { ctx.group_id.push_back(0); }, MlsError::Kind::WrongGroup},
      {"other epoch", [](auto&, auto& ctx, auto&) { ++ctx.epoch; }, MlsError::Kind::WrongEpoch},
      {"other membership key", [](auto&, auto&, auto& key) { key[0] ^= 1; }, MlsError::Kind::InvalidMembershipTag},
      {"authenticated data", [](auto& m, auto&, auto&) { m.content.authenticated_data.push_back(1); },
       MlsError::Kind::InvalidMembershipTag},
      {"signature", [](auto& m, auto&, auto&) { m.auth.signature[0] ^= 1; }, MlsError::Kind::InvalidMembershipTag},
      {"context", [](auto&, auto& ctx, auto&) { ctx.tree_hash[0] ^= 1; }, MlsError::Kind::InvalidMembershipTag},
  };
  for (const auto& c : cases) {
    auto message = message_;
    auto context = context_;
    auto key = membership_key_;
    c.change(message, context, key);
    auto opened = open_public_message(message, context, key);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error().kind, c.kind) << c.what;
  }
}

TEST_F(PublicMessageFaults, SignatureBindsTheContext) {
  auto opened = open_public_message(message_, context_, membership_key_);
  ASSERT_TRUE(opened);
  auto context = context_;
  context.confirmed_transcript_hash[0] ^= 1;
  auto verified = verify_content(*opened, context, signature_pub_);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().kind, MlsError::Kind::InvalidSignature);
  auto other_key = signature_pub_;
  other_key[5] ^= 1;
  EXPECT_FALSE(verify_content(*opened, context_, other_key));
}

}  // namespace
}  // namespace qv::mls
