#include <gtest/gtest.h>

#include "link_fixture.hpp"

namespace qv::protocol {
namespace {

using namespace test_links;

const ProtocolError kNotHex = invite_error(InviteDecodeError::rovinato("corpo non esadecimale"));
const ProtocolError kNotInvite = invite_error(InviteDecodeError::rovinato("contenuto non interpretabile"));

// A long-form text around any JSON, with its right checksum.
std::string long_text(std::string_view json) {
  auto sum = crypto::sha256_of_parts({as_bytes("morvane/v1/invite-checksum"), as_bytes(json)});
  return "qv1:" + to_hex(as_bytes(json)) + "#" + to_hex(ByteView(sum).first(4));
}

const std::string kAddress = R"({"realm":{"kind":"public"},"aci":"6f1c2a4e-9b3d-4c2a-8e1f-0123456789ab"})";

std::string identity_json() {
  auto id = sample_invite().identity;
  return R"({"verifying":")" + to_hex(id.verifying) + R"(","dh":")" + to_hex(id.dh) + R"("})";
}

TEST(InviteLong, WritesTheJsonInItsOrder) {
  auto invite = sample_invite();
  invite.display_name = "Anna \"A\\R\"\n\u00e8";
  auto text = invite_to_text(invite);
  auto expected_json = R"({"address":)" + kAddress + R"(,"identity":)" + identity_json() +
                       R"(,"display_name":"Anna \"A\\R\"\n)" + "\u00e8" +
                       R"(","username":"anna.rossi","expires_at_ms":1767225600000,"chiave_accesso":")" +
                       std::string(64, 'c') + R"("})";
  EXPECT_EQ(text, long_text(expected_json));
  EXPECT_EQ(parse_invite(text), invite);

  invite.chiave_accesso.reset();
  EXPECT_EQ(invite_to_text(invite).find(to_hex(as_bytes("chiave_accesso"))), std::string::npos);
  EXPECT_EQ(parse_invite(invite_to_text(invite)), invite);
  EXPECT_EQ(parse_invite(invite_to_text(tenant_invite())), tenant_invite());
}

TEST(InviteLong, ReadsOtherWritersJson) {
  auto invite = sample_invite();
  invite.username.clear();
  invite.chiave_accesso.reset();
  auto identity = identity_json();
  auto id = invite.identity;
  const std::vector<std::string> accepted = {
      // Other member order, unknown members, white space.
      R"( { "expires_at_ms" : 1767225600000, "extra": [1, {"x": null}], "display_name": "Anna Rossi", "identity": )" +
          identity + R"(, "address": )" + kAddress + " }\n",
      // username and chiave_accesso null or absent.
      R"({"address":)" + kAddress + R"(,"identity":)" + identity +
          R"(,"display_name":"Anna Rossi","expires_at_ms":1767225600000,"chiave_accesso":null})",
      // The array forms, chiave_accesso left off.
      "[" + kAddress + R"(,[")" + to_hex(id.verifying) + R"(",")" + to_hex(id.dh) +
          R"("],"Anna Rossi","",1767225600000])",
      // Hex keys in upper case.
      R"({"address":)" + kAddress + R"(,"identity":{"dh":")" + to_hex(id.dh) + R"(","verifying":")" +
          [&] {
            auto h = to_hex(id.verifying);
            for (auto& c : h) c = static_cast<char>(std::toupper(c));
            return h;
          }() + R"("},"display_name":"Anna Rossi","expires_at_ms":1767225600000})",
  };
  for (const auto& json : accepted) EXPECT_EQ(parse_invite(long_text(json)), invite) << json;

  auto with_key = R"({"address":)" + kAddress + R"(,"identity":)" + identity +
                  R"(,"display_name":"Anna Rossi","expires_at_ms":0,"chiave_accesso":"not checked here"})";
  EXPECT_EQ(parse_invite(long_text(with_key))->chiave_accesso, "not checked here");
}

TEST(InviteLong, EachMutationHasItsError) {
  auto text = invite_to_text(sample_invite());
  auto hash = text.find('#');
  auto upper_sum = text;
  for (auto i = hash + 1; i < upper_sum.size(); ++i) upper_sum[i] = static_cast<char>(std::toupper(upper_sum[i]));
  auto upper_body = text;
  for (std::size_t i = 4; i < hash; ++i) upper_body[i] = static_cast<char>(std::toupper(upper_body[i]));
  auto changed_body = text;
  changed_body[10] = changed_body[10] == '0' ? '1' : '0';

  auto base = [&](std::string_view extra) {
    return R"({"address":)" + kAddress + R"(,"identity":)" + identity_json() + std::string(extra) + "}";
  };
  struct Case {
    std::string name;
    std::string text;
    std::optional<ProtocolError> error;  // none: it reads
  };
  const std::vector<Case> cases = {
      {"body in upper case", upper_body, std::nullopt},
      {"checksum in upper case", upper_sum, kIncompleto},
      {"no checksum", text.substr(0, hash), kIncompleto},
      {"checksum followed by more", text + "0", kIncompleto},
      {"truncated checksum", text.substr(0, text.size() - 1), kIncompleto},
      {"changed body", changed_body, kIncompleto},
      {"truncated body", text.substr(0, 20) + text.substr(hash), kIncompleto},
      {"odd digits", "qv1:abc#00000000", kNotHex},
      {"not hex", "qv1:zz#00000000", kNotHex},
      {"dot for colon", "qv1." + text.substr(4), invite_error(InviteDecodeError::altro("prefisso mancante"))},
      {"not JSON", long_text("ciao"), kNotInvite},
      {"trailing value", long_text(base(R"(,"display_name":"a","expires_at_ms":1)") + " {}"), kNotInvite},
      {"duplicate member", long_text(base(R"(,"display_name":"a","display_name":"b","expires_at_ms":1)")), kNotInvite},
      {"username null", long_text(base(R"(,"display_name":"a","username":null,"expires_at_ms":1)")), kNotInvite},
      {"expiry negative", long_text(base(R"(,"display_name":"a","expires_at_ms":-1)")), kNotInvite},
      {"expiry fraction", long_text(base(R"(,"display_name":"a","expires_at_ms":1.5)")), kNotInvite},
      {"expiry beyond 64 bits", long_text(base(R"(,"display_name":"a","expires_at_ms":18446744073709551616)")), kNotInvite},
      {"no display name", long_text(base(R"(,"expires_at_ms":1)")), kNotInvite},
      {"short key", long_text(R"({"address":)" + kAddress + R"(,"identity":{"verifying":"00","dh":"00"},"display_name":"a","expires_at_ms":1})"), kNotInvite},
      {"access key a number", long_text(base(R"(,"display_name":"a","expires_at_ms":1,"chiave_accesso":5)")), kNotInvite},
  };
  for (const auto& c : cases) {
    auto result = parse_invite(c.text);
    if (!c.error) {
      EXPECT_TRUE(result) << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), *c.error) << c.name << ": " << result.error().text();
  }
  // The long form does not test the verifying key's point; the compact form does.
  auto zero_key = sample_invite();
  zero_key.identity.verifying.fill(0);
  EXPECT_EQ(parse_invite(invite_to_text(zero_key)), zero_key);
  EXPECT_EQ(parse_invite(invite_to_compact_text(zero_key).value()).error(),
            invite_error(InviteDecodeError::rovinato("chiave di verifica non valida")));
}

}  // namespace
}  // namespace qv::protocol
