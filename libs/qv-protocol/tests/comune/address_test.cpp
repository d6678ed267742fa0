/*
 * Checks the text forms of identity addresses and of KtLabel values. Addresses are written by
 * address_to_text and read back by parse_address, which accepts several UUID spellings but is
 * strict about the text around them. Refusals are compared by their full message, so the order of
 * the checks and the part of the input that is quoted back are fixed too.
 */
#include <gtest/gtest.h>

#include <string>

#include "qv/protocol/comune/address.hpp"

namespace qv::protocol {
namespace {

constexpr std::string_view kAci = "0123abcd-4567-89ef-0123-456789abcdef";
constexpr std::string_view kTenant = "fedcba98-7654-3210-fedc-ba9876543210";

// Dereferences the parse result unchecked, so pass only text that is a valid UUID.
Uuid uuid(std::string_view text) { return *Uuid::parse(text); }

TEST(AddressText, CanonicalForms) {
  IdentityAddress zero{RealmId::public_realm(), Uuid{}};
  EXPECT_EQ(address_to_text(zero), "realm:PUBLIC/aci:00000000-0000-0000-0000-000000000000");
  // 12 characters for realm:PUBLIC, 5 for /aci: and 36 for the UUID.
  EXPECT_EQ(address_to_text(zero).size(), 53u);

  IdentityAddress tenant{RealmId::tenant(uuid(kTenant)), uuid(kAci)};
  EXPECT_EQ(address_to_text(tenant), std::string("realm:") + std::string(kTenant) + "/aci:" + std::string(kAci));
  // A tenant realm takes 6 + 36 characters in place of 12, hence 42 + 5 + 36 = 83.
  EXPECT_EQ(address_to_text(tenant).size(), 83u);

  IdentityAddress same{RealmId::tenant(uuid(kAci)), uuid(kAci)};
  EXPECT_EQ(address_to_text(same), std::string("realm:") + std::string(kAci) + "/aci:" + std::string(kAci));

  EXPECT_EQ(realm_text(RealmId::public_realm()), "realm:PUBLIC");
  EXPECT_EQ(fmt::format("aci={}", aci_fmt(tenant)), "aci=" + std::string(kAci));
}

TEST(ParseAddress, RoundTripsAndReadsOtherUuidForms) {
  IdentityAddress pub{RealmId::public_realm(), uuid(kAci)};
  IdentityAddress tenant{RealmId::tenant(uuid(kTenant)), uuid(kAci)};
  for (const auto& a : {pub, tenant}) EXPECT_EQ(parse_address(address_to_text(a)), a);

  // Four spellings of the UUID in kAci: without hyphens, in upper case, in braces and as a URN.
  // Each must be read both as ACI and as tenant realm, and compare equal to the canonical one.
  const std::string forms[] = {
      "0123abcd456789ef0123456789abcdef",
      "0123ABCD-4567-89EF-0123-456789ABCDEF",
      "{0123abcd-4567-89ef-0123-456789abcdef}",
      "urn:uuid:0123abcd-4567-89ef-0123-456789abcdef",
  };
  for (const auto& form : forms) {
    EXPECT_EQ(parse_address("realm:PUBLIC/aci:" + form), pub) << form;
    auto tenant_as_aci = parse_address("realm:" + form + "/aci:" + std::string(kAci));
    ASSERT_TRUE(tenant_as_aci) << form;
    EXPECT_EQ(tenant_as_aci->realm, RealmId::tenant(uuid(kAci))) << form;
  }
}

TEST(ParseAddress, Refusals) {
  const std::string aci(kAci);
  struct Case {
    std::string input;
    std::string text;
  };
  // The message quotes the part that failed. Without a lower-case /aci: separator that is the
  // whole input; otherwise it is the realm before the separator or the ACI after it. The split is
  // at the first separator, so a second one stays in the quoted ACI. Blanks are not trimmed on
  // either side.
  const Case cases[] = {
      {"", "indirizzo non valido: "},
      {"realm:PUBLIC" + aci, "indirizzo non valido: realm:PUBLIC" + aci},
      {"realm:PUBLIC/ACI:" + aci, "indirizzo non valido: realm:PUBLIC/ACI:" + aci},
      {"realm:public/aci:" + aci, "realm non valido: realm:public"},
      {"realm:PUBLIC /aci:" + aci, "realm non valido: realm:PUBLIC "},
      {" realm:PUBLIC/aci:" + aci, "realm non valido:  realm:PUBLIC"},
      {"realm/aci:" + aci, "realm non valido: realm"},
      {"realm:/aci:" + aci, "realm non valido: realm:"},
      {"Realm:" + aci + "/aci:" + aci, "realm non valido: Realm:" + aci},
      {"realm:" + aci + "x/aci:" + aci, "realm non valido: realm:" + aci + "x"},
      // A bad realm is reported before a bad ACI.
      {"realm:nope/aci:nope", "realm non valido: realm:nope"},
      {"realm:PUBLIC/aci:", "ACI non valido: "},
      {"realm:PUBLIC/aci:" + aci + " ", "ACI non valido: " + aci + " "},
      {"realm:PUBLIC/aci:" + aci + "/aci:" + aci, "ACI non valido: " + aci + "/aci:" + aci},
      {"realm:PUBLIC/aci:urn:uuid;" + aci, "ACI non valido: urn:uuid;" + aci},
      {"realm:PUBLIC/aci:" + aci.substr(1), "ACI non valido: " + aci.substr(1)},
  };
  for (const auto& c : cases) {
    auto result = parse_address(c.input);
    // Stops the test here, since reading error() below needs a failed result.
    ASSERT_FALSE(result) << c.input;
    EXPECT_EQ(result.error().text(), c.text) << c.input;
  }
}

TEST(KtLabel, Texts) {
  struct Case {
    KtLabel label;
    std::string text;
  };
  // A handle goes into the text as it is: the colon in a:b is not escaped, although colons also
  // separate the parts.
  const Case cases[] = {
      {{KtLabel::Aci{uuid(kAci)}}, "aci:" + std::string(kAci)},
      {{KtLabel::E164{"+390612345678"}}, "e164:+390612345678"},
      {kt_username_label("mario.rossi"), "username:mario.rossi"},
      {{KtLabel::TenantHandle{RealmId::public_realm(), "mario"}}, "tenant_handle:realm:PUBLIC:mario"},
      {{KtLabel::TenantHandle{RealmId::tenant(uuid(kTenant)), "a:b"}},
       "tenant_handle:realm:" + std::string(kTenant) + ":a:b"},
  };
  for (const auto& c : cases) EXPECT_EQ(kt_label_text(c.label), c.text);
  EXPECT_EQ(kt_username_label("x"), KtLabel{KtLabel::Username{"x"}});
}

}  // namespace
}  // namespace qv::protocol
