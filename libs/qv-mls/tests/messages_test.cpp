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

// Each MLSMessage field of a case, with what it must carry.
TEST(Messages, FramingDecodesAndReencodes) {
  struct Field {
    const char* name;
    WireFormat wire_format;
    std::optional<ContentType> content;
  };
  const Field fields[] = {
      {"public_message_application", WireFormat::PublicMessage, ContentType::Application},
      {"public_message_proposal", WireFormat::PublicMessage, ContentType::Proposal},
      {"public_message_commit", WireFormat::PublicMessage, ContentType::Commit},
      {"private_message", WireFormat::PrivateMessage, std::nullopt},
      {"mls_welcome", WireFormat::Welcome, std::nullopt},
      {"mls_group_info", WireFormat::GroupInfo, std::nullopt},
      {"mls_key_package", WireFormat::KeyPackage, std::nullopt},
  };
  // The cases carry no ciphersuite; their structures decode the same whatever the suite.
  for (const auto& c : test::read_json("vectors/mls/messages.json")) {
    for (const auto& field : fields) {
      const auto bytes = test::hex(c[field.name].get<std::string>());
      auto decoded = decode_mls_message(bytes);
      ASSERT_TRUE(decoded) << field.name << ": " << decoded.error().text();
      EXPECT_EQ(to_hex(*tls::encode(*decoded)), to_hex(bytes)) << field.name;
      const auto wire_format =
          std::visit([](const auto& m) { return std::decay_t<decltype(m)>::kTag; }, decoded->message);
      EXPECT_EQ(wire_format, field.wire_format) << field.name;
      if (field.content) {
        EXPECT_EQ(content_type(std::get<PublicMessage>(decoded->message).content.content), *field.content)
            << field.name;
      }
    }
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
