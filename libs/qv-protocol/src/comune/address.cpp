/*
 * Converts addresses to text and back, and gives the text of transparency labels. parse_address
 * accepts the form that address_to_text writes: a realm, the separator, then the ACI. Failures
 * come back as an AddressError that owns a copy of the offending part, so it outlives the parsed
 * text.
 */
#include "qv/protocol/comune/address.hpp"

#include "qv/crypto/ciascuno.hpp"

namespace qv::protocol {
namespace {

constexpr std::string_view kRealmPrefix = "realm:";
constexpr std::string_view kPublicRealm = "realm:PUBLIC";
constexpr std::string_view kAciSeparator = "/aci:";

}  // namespace

std::string realm_text(const RealmId& realm) {
  if (const auto* tenant = std::get_if<RealmId::Tenant>(&realm.value)) return "realm:" + tenant->id.text();
  return std::string(kPublicRealm);
}

std::string address_to_text(const IdentityAddress& address) {
  // One allocation: a delivery asks for its sender's text at a dozen lookups.
  std::string out = realm_text(address.realm);
  const std::size_t aci_at = out.size() + kAciSeparator.size();
  out.reserve(aci_at + Uuid::kTextSize);
  out += kAciSeparator;
  // The string gets its final length first, because write_text fills a span of exactly
  // Uuid::kTextSize characters in place.
  out.resize(aci_at + Uuid::kTextSize);
  address.aci.write_text(std::span<char, Uuid::kTextSize>(out.data() + aci_at, Uuid::kTextSize));
  return out;
}

std::string AddressError::text() const {
  switch (kind) {
    case Kind::Indirizzo: return "indirizzo non valido: " + part;
    case Kind::Realm: return "realm non valido: " + part;
    case Kind::Aci: return "ACI non valido: " + part;
  }
  return {};
}

std::expected<IdentityAddress, AddressError> parse_address(std::string_view text) {
  // The first separator counts. In "realm:PUBLIC/aci:" it is found at 12, so the ACI part starts
  // at 17; a second separator would land in that part and go to Uuid::parse with it.
  auto separator = text.find(kAciSeparator);
  if (separator == std::string_view::npos) {
    return std::unexpected(AddressError{AddressError::Kind::Indirizzo, std::string(text)});
  }
  auto realm_part = text.substr(0, separator);
  auto aci_part = text.substr(separator + kAciSeparator.size());

  IdentityAddress address;
  if (realm_part == kPublicRealm) {
    address.realm = RealmId::public_realm();
  } else {
    // The prefix test comes first because substr throws when its start lies past the end. The
    // match with the public realm is exact, so "realm:public" is treated as a tenant id.
    auto tenant = realm_part.starts_with(kRealmPrefix) ? Uuid::parse(realm_part.substr(kRealmPrefix.size()))
                                                       : std::nullopt;
    if (!tenant) return std::unexpected(AddressError{AddressError::Kind::Realm, std::string(realm_part)});
    address.realm = RealmId::tenant(*tenant);
  }
  auto aci = Uuid::parse(aci_part);
  if (!aci) return std::unexpected(AddressError{AddressError::Kind::Aci, std::string(aci_part)});
  address.aci = *aci;
  return address;
}

std::string kt_label_text(const KtLabel& label) {
  return std::visit(Ciascuno{
                        [](const KtLabel::Aci& l) { return "aci:" + l.aci.text(); },
                        [](const KtLabel::E164& l) { return "e164:" + l.number; },
                        [](const KtLabel::Username& l) { return "username:" + l.username; },
                        [](const KtLabel::TenantHandle& l) {
                          // The realm text brings its own prefix, giving for example
                          // "tenant_handle:realm:PUBLIC:" and then the handle.
                          return "tenant_handle:" + realm_text(l.realm) + ":" + l.handle;
                        },
                    },
                    label.value);
}

KtLabel kt_username_label(std::string_view username) { return {KtLabel::Username{std::string(username)}}; }

}  // namespace qv::protocol
