/*
 * Checks how address text is parsed and how a peer is labelled. Parsing is lenient about how a
 * UUID is written and strict about everything around it, and its errors quote the part that
 * failed; labels hide addresses and placeholder names behind a short tag.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "qv/client/indirizzi.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client {
namespace {

constexpr std::string_view kAci = "0b5c6f3e-1f7a-4c2d-9e8b-2a1d3c4b5e6f";
constexpr std::string_view kTenant = "7d2e9a10-4b3c-4f5e-8a6b-1c2d3e4f5a6b";

protocol::IdentityAddress pubblico() { return {protocol::RealmId::public_realm(), *Uuid::parse(kAci)}; }
protocol::IdentityAddress del_tenant() {
  return {protocol::RealmId::tenant(*Uuid::parse(kTenant)), *Uuid::parse(kAci)};
}

std::string upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}
std::string without_hyphens(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '-') out.push_back(c);
  }
  return out;
}

TEST(ParseAddress, TheCanonicalTextReadsBack) {
  for (const auto& a : {pubblico(), del_tenant()}) EXPECT_EQ(parse_address(protocol::address_to_text(a)), a);
}

TEST(ParseAddress, EveryUuidFormReadsToTheSameUuid) {
  const std::string forms[] = {
      std::string(kAci),
      upper(kAci),
      without_hyphens(kAci),
      "{" + std::string(kAci) + "}",
      "urn:uuid:" + std::string(kAci),
  };
  const std::string tenant_forms[] = {
      std::string(kTenant),
      upper(kTenant),
      without_hyphens(kTenant),
      "{" + upper(kTenant) + "}",
      "urn:uuid:" + std::string(kTenant),
  };
  // The same five forms are tried on each side: the ACI here, under the public realm, and the
  // tenant's realm below with a fixed ACI.
  for (const auto& form : forms) EXPECT_EQ(parse_address("realm:PUBLIC/aci:" + form), pubblico()) << form;
  for (const auto& form : tenant_forms) {
    EXPECT_EQ(parse_address("realm:" + form + "/aci:" + std::string(kAci)), del_tenant()) << form;
  }
}

TEST(ParseAddress, EachFailureNamesThePartThatFailed) {
  const std::string aci(kAci);
  struct Caso {
    std::string input;
    std::string testo;
  };
  // The text is split at the first "/aci:". Without one, the whole input is quoted; with two, the
  // second belongs to the ACI and makes it fail. Nothing is trimmed or folded: "PUBLIC " with a
  // space and "public" are both refused, and the quoted part keeps its spaces.
  const Caso casi[] = {
      {"", "indirizzo non valido: "},
      {"realm:PUBLIC" + aci, "indirizzo non valido: realm:PUBLIC" + aci},
      {"realm:public/aci:" + aci, "realm non valido: realm:public"},
      {"realm:PUBLIC /aci:" + aci, "realm non valido: realm:PUBLIC "},
      {"realm/aci:" + aci, "realm non valido: realm"},
      {"realm:/aci:" + aci, "realm non valido: realm:"},
      {"tenant:" + std::string(kTenant) + "/aci:" + aci, "realm non valido: tenant:" + std::string(kTenant)},
      {"realm:PUBLIC/aci:" + aci + "0", "ACI non valido: " + aci + "0"},
      {"realm:PUBLIC/aci: " + aci, "ACI non valido:  " + aci},
      {"realm:PUBLIC/aci:" + aci + "/aci:" + aci, "ACI non valido: " + aci + "/aci:" + aci},
      // A bad realm is reported before a bad ACI.
      {"realm:x/aci:y", "realm non valido: realm:x"},
  };
  for (const auto& c : casi) {
    auto result = parse_address(c.input);
    ASSERT_FALSE(result.has_value()) << c.input;
    // All of these share the code "backup", so only the text tells them apart.
    EXPECT_EQ(error_code(result.error()), "backup");
    EXPECT_EQ(error_text(result.error()), "errore di backup: " + c.testo) << c.input;
  }
}

TEST(PeerLabel, AddressesAndPlaceholdersAreShownAsUnknown) {
  // An address and the placeholder name made from it must lead to the same tag, so one unknown
  // peer reads alike in both forms.
  auto tag = protocol::placeholder_tag_for_address(pubblico());
  EXPECT_EQ(peer_label(protocol::address_to_text(pubblico())), "Sconosciuto · " + tag);
  auto placeholder = protocol::placeholder_username_for_address(pubblico());
  EXPECT_EQ(peer_label(placeholder), "Sconosciuto · " + tag);
  EXPECT_EQ(peer_label("giulia.rossi"), "giulia.rossi");
  // Text that is neither an address nor a placeholder comes back unchanged, even when it is no
  // valid username.
  EXPECT_EQ(peer_label("non è un nome"), "non è un nome");
}

}  // namespace
}  // namespace qv::client
