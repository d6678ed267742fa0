#include "gruppi/mls/membro.hpp"

#include <gtest/gtest.h>

#include "prova_mls.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client::gruppi::mls {
namespace {

constexpr std::string_view kAddress = R"({"realm":{"kind":"public"},"aci":"0b9c6a34-5d1e-4f2a-8c3b-7e6d5f4a3b2c"})";
constexpr std::string_view kDevice = R"("5f0e1d2c-3b4a-4958-8776-a5b4c3d2e1f0")";

// Leaves the object open after the device, so each tail has to start with a comma and bring the
// closing brace.
std::string record(std::string_view tail) {
  return std::string(R"({"address":)") + std::string(kAddress) + R"(,"device":)" + std::string(kDevice) +
         std::string(tail);
}

TEST(MemberRecord, CredentialReaderFaults) {
  const std::string good = record(R"(,"role":"device","label":"anna"})");
  // Unknown fields are skipped, even nested ones, and blanks after the value are accepted, but a
  // repeated field, an unknown role or a missing label spoils the record. The array form is read
  // by position and needs its label just as the object does.
  const struct {
    std::string text;
    bool readable;
  } cases[] = {
      {good, true},
      {good + "\n \t\r", true},
      {good + "x", false},
      {"", false},
      {"non json", false},
      {record(R"(,"role":"device"})"), false},
      {record(R"(,"role":"device","label":"anna","label":"bruno"})"), false},
      {record(R"(,"role":"capo","label":"anna"})"), false},
      {record(R"(,"role":"device","label":"anna","identity":null,"legame":null})"), true},
      {record(R"(,"role":"device","label":"anna","identity":{"verifying":"00","dh":"00"}})"), false},
      {record(R"(,"role":"device","label":"anna","nuovo":{"a":[1,{"b":null}]}})"), true},
      {std::string("[") + std::string(kAddress) + "," + std::string(kDevice) + R"(,null,null,"archive","anna"])", true},
      {std::string("[") + std::string(kAddress) + "," + std::string(kDevice) + R"(,null,null,"archive"])", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    auto member = member_from_credential(as_bytes(c.text));
    EXPECT_EQ(member.has_value(), c.readable) << c.text;
    // Each failing case gives the same text, so a caller can't tell from it which rule was broken.
    if (!member) {
      EXPECT_EQ(member.error().text(), "credenziale non interpretabile") << c.text;
    }
  }
  auto positional = member_from_credential(
      as_bytes(std::string("[") + std::string(kAddress) + "," + std::string(kDevice) + R"(,null,null,"archive","anna"])"));
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->role, protocol::MemberRole::Archive);
  EXPECT_FALSE(positional->identity);
}

TEST(MemberRecord, PlaceholdersForUnreadableLeaves) {
  const auto content = as_bytes("non json");
  const Bytes key_a(32, 1), key_b(32, 2);
  // With the content held equal, the key alone decides the record: the same key gives the same
  // one, another key gives another address and device, so two unreadable leaves stay apart.
  const auto a = member_from_credential_or_placeholder(content, key_a);
  const auto again = member_from_credential_or_placeholder(content, key_a);
  const auto b = member_from_credential_or_placeholder(content, key_b);
  EXPECT_EQ(a, again);
  EXPECT_NE(a.address, b.address);
  EXPECT_NE(a.device, b.device);
  EXPECT_TRUE(protocol::is_placeholder_username(a.label));
  EXPECT_EQ(a.label, protocol::placeholder_username_for_address(a.address));
  EXPECT_EQ(a.address.realm, protocol::RealmId::public_realm());
  EXPECT_FALSE(a.identity || a.access_key || a.display || a.legame);
  EXPECT_EQ(member_real_label(a), a.label);

  auto real = prova::participant("anna");
  const auto text = protocol::json::to_json(real->identity());
  EXPECT_EQ(member_from_credential_or_placeholder(as_bytes(text), key_a), real->identity());
}

TEST(MemberRecord, WhichLabelIsTrusted) {
  const auto address = prova::new_address();
  const auto own = protocol::placeholder_username_for_address(address);
  const auto other = protocol::placeholder_username_for_address(prova::new_address());
  std::string upper = other;
  // One capital is enough to take the text out of the placeholder form, so it is treated as an
  // ordinary name and not replaced by the member's own placeholder.
  upper[12] = 'A';
  const struct {
    std::string label;
    std::string shown;
    std::optional<std::string> trusted;
  } cases[] = {
      {own, own, own},
      {other, own, std::nullopt},
      {"anna", "anna", "anna"},
      {upper, upper, upper},
  };
  for (const auto& c : cases) {
    const auto member = prova::member(c.label, address);
    EXPECT_EQ(member_label_or_placeholder(member), c.shown) << c.label;
    EXPECT_EQ(member_real_label(member), c.trusted) << c.label;
  }
}

}  // namespace
}  // namespace qv::client::gruppi::mls
