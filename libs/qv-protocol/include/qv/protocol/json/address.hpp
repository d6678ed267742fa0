/*
 * Describes realms and account addresses as compile-time tables for the record codec: an address
 * nests its realm, whose tag picks the kind record that supplies the members beside it.
 */
#pragma once
// Addresses and realms inside records: {"realm":{"kind":"public"},"aci":"..."} and
// {"kind":"tenant","id":"..."}; the tag may stand anywhere, other members are skipped.

#include <array>
#include <string_view>
#include <tuple>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json/enums.hpp"

namespace qv::protocol::json {

template <>
struct Record<RealmId::Public> {
  static constexpr std::string_view expecting = "unit variant RealmId::Public";
  // No members of its own, so the written object holds the tag alone.
  static constexpr std::tuple<> fields{};
};

template <>
struct Record<RealmId::Tenant> {
  static constexpr std::string_view expecting = "struct variant RealmId::Tenant";
  static constexpr auto fields = std::tuple{field("id", &RealmId::Tenant::id)};
};

template <>
struct Tagged<RealmId> {
  static constexpr auto member = &RealmId::value;
  static constexpr std::string_view tag_key = "kind";
  static constexpr std::string_view expecting = "internally tagged enum RealmId";
  // The strings name no type, so position alone ties a tag to its kind; swapping them would
  // exchange the two realms on the wire.
  static constexpr std::array<std::string_view, 2> tags = {"public", "tenant"};
};

template <>
struct Record<IdentityAddress> {
  static constexpr std::string_view expecting = "struct IdentityAddress";
  static constexpr auto fields = std::tuple{
      field("realm", &IdentityAddress::realm),
      field("aci", &IdentityAddress::aci),
  };
};

}  // namespace qv::protocol::json
