#pragma once
// JSON of the transparency log's labels, entries and consistency proof.

#include <array>
#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/kt.hpp"

namespace qv::protocol::json {

template <>
struct Record<KtLabel::Aci> {
  static constexpr std::string_view expecting = "newtype variant KtLabel::Aci";
  static constexpr bool newtype = true;
  static constexpr auto fields = std::tuple{field("aci", &KtLabel::Aci::aci)};
};
template <>
struct Record<KtLabel::E164> {
  static constexpr std::string_view expecting = "newtype variant KtLabel::E164";
  static constexpr bool newtype = true;
  static constexpr auto fields = std::tuple{field("number", &KtLabel::E164::number)};
};
template <>
struct Record<KtLabel::Username> {
  static constexpr std::string_view expecting = "newtype variant KtLabel::Username";
  static constexpr bool newtype = true;
  static constexpr auto fields = std::tuple{field("username", &KtLabel::Username::username)};
};
template <>
struct Record<KtLabel::TenantHandle> {
  static constexpr std::string_view expecting = "struct variant KtLabel::TenantHandle";
  static constexpr auto fields = std::tuple{
      field("realm", &KtLabel::TenantHandle::realm),
      field("handle", &KtLabel::TenantHandle::handle),
  };
};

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

template <>
struct Record<ConsistencyProof> {
  static constexpr std::string_view expecting = "struct ConsistencyProof";
  static constexpr auto fields = std::tuple{
      field("old_size", &ConsistencyProof::old_size),
      field("new_size", &ConsistencyProof::new_size),
      field("path", &ConsistencyProof::path, with<Hex32List>),
  };
};

// The service writes the label first.
template <>
struct Record<LogEntry> {
  static constexpr std::string_view expecting = "struct LogEntry";
  static constexpr auto fields = std::tuple{
      field("label", &LogEntry::label),
      field("identity", &LogEntry::identity),
      field("added_at_ms", &LogEntry::added_at_ms),
  };
};

}  // namespace qv::protocol::json
