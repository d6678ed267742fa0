#pragma once
// The two halves of a severance row: who it is about (under the root key) and the
// conversation's flags before it (under the counterpart's key).

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"

namespace qv::protocol {

struct ChiReciso {
  // The canonical address text.
  std::string peer;
  std::optional<IdentityPublic> identity;

  bool operator==(const ChiReciso&) const = default;
};

struct PrimaDelTaglio {
  bool blocked = false;
  bool pinned = false;

  bool operator==(const PrimaDelTaglio&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<ChiReciso> {
  static constexpr std::string_view expecting = "struct ChiReciso";
  static constexpr auto fields = Fields{
      field("peer", &ChiReciso::peer),
      field("identity", &ChiReciso::identity, defaulted),
  };
};

template <>
struct Record<PrimaDelTaglio> {
  static constexpr std::string_view expecting = "struct PrimaDelTaglio";
  static constexpr auto fields = Fields{
      field("blocked", &PrimaDelTaglio::blocked),
      field("pinned", &PrimaDelTaglio::pinned, defaulted),
  };
};

}  // namespace qv::protocol::json
