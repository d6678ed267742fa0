#pragma once
// A change of how this device keeps one group: every part optional, a part not given leaves
// the group as it is.

#include <cstdint>
#include <optional>

namespace qv::client::gruppi {

struct GroupStatePatch {
  std::optional<std::uint64_t> letto_fino_ms{};
  // Present with nothing: the silence ends.
  std::optional<std::optional<std::uint64_t>> muted_until_ms{};
  std::optional<std::uint32_t> timer_seconds{};
  std::optional<bool> pinned{};
  std::optional<bool> archived{};
  std::optional<bool> manual_unread{};
};

}  // namespace qv::client::gruppi
