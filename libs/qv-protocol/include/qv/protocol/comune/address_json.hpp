/*
 * Gives the JSON templates compile-time tables for realms, addresses and log labels; no code here
 * parses or writes by itself. An address leads through its "realm" field to the tagged description
 * of RealmId, and from there to the record of the alternative its tag names. A log label goes from
 * KtLabel through its one member to the adjacent description, then to the record of one species.
 */
#pragma once
// Addresses and realms inside records: {"realm":{"kind":"public"},"aci":"..."} and
// {"kind":"tenant","id":"..."}; the tag may stand anywhere, other members are skipped.
// The transparency log's search labels, tagged by "species" beside their "value".

#include <array>
#include <string_view>
#include <tuple>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json/enums.hpp"

namespace qv::protocol::json {

// The field list is empty because the tag alone says everything: this realm has no "id".
template <>
struct Record<RealmId::Public> {
  static constexpr std::string_view expecting = "unit variant RealmId::Public";
  static constexpr Fields<> fields{};
};

template <>
struct Record<RealmId::Tenant> {
  static constexpr std::string_view expecting = "struct variant RealmId::Tenant";
  static constexpr auto fields = Fields{field("id", &RealmId::Tenant::id)};
};

template <>
struct Tagged<RealmId> {
  static constexpr auto member = &RealmId::value;
  static constexpr std::string_view tag_key = "kind";
  static constexpr std::string_view expecting = "internally tagged enum RealmId";
  // The tags name no types, so only their position can tie them to the alternatives: index 0 is
  // "public", index 1 "tenant". Reordering one side alone would exchange the realms.
  static constexpr std::array<std::string_view, 2> tags = {"public", "tenant"};
};

template <>
struct Record<IdentityAddress> {
  static constexpr std::string_view expecting = "struct IdentityAddress";
  static constexpr auto fields = Fields{
      field("realm", &IdentityAddress::realm),
      field("aci", &IdentityAddress::aci),
  };
};

// The newtype mark sets the three one-field labels apart from TenantHandle, which has two fields
// and needs their names to tell them apart.
template <>
struct Record<KtLabel::Aci> {
  static constexpr std::string_view expecting = "newtype variant KtLabel::Aci";
  static constexpr bool newtype = true;
  static constexpr auto fields = Fields{field("aci", &KtLabel::Aci::aci)};
};
template <>
struct Record<KtLabel::E164> {
  static constexpr std::string_view expecting = "newtype variant KtLabel::E164";
  static constexpr bool newtype = true;
  static constexpr auto fields = Fields{field("number", &KtLabel::E164::number)};
};
template <>
struct Record<KtLabel::Username> {
  static constexpr std::string_view expecting = "newtype variant KtLabel::Username";
  static constexpr bool newtype = true;
  static constexpr auto fields = Fields{field("username", &KtLabel::Username::username)};
};
template <>
struct Record<KtLabel::TenantHandle> {
  static constexpr std::string_view expecting = "struct variant KtLabel::TenantHandle";
  static constexpr auto fields = Fields{
      field("realm", &KtLabel::TenantHandle::realm),
      field("handle", &KtLabel::TenantHandle::handle),
  };
};

// Keyed on the type of the member, not on KtLabel, so another type holding the very same type
// would share this tagging.
template <>
struct Adjacent<decltype(KtLabel::value)> {
  static constexpr std::string_view tag_key = "species";
  static constexpr std::string_view content_key = "value";
  static constexpr std::string_view expecting = "adjacently tagged enum KtLabel";
  static constexpr std::array<std::string_view, 4> tags = {"aci", "e164", "username", "tenant_handle"};
};

template <>
struct Transparent<KtLabel> {
  static constexpr auto member = &KtLabel::value;
};

}  // namespace qv::protocol::json
