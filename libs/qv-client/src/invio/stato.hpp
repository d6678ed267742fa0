#pragma once
// The rows the send worker queues and the one it hands to the attachment task, and the copies
// kept for devices that have not answered yet.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

// A queued row of `messages` (no group) or of `group_messages`.
struct RigaInCoda {
  std::optional<std::string> group_id;
  std::int64_t riga = 0;
  bool operator==(const RigaInCoda&) const = default;
};

struct RigaDellAllegato {
  RigaInCoda row;
  std::optional<std::string> lane;
  bool blocks_lane = false;
};

inline constexpr std::size_t kCopieTenute = 64;
inline constexpr std::size_t kCopieInAttesa = 64;

// A copy for one of our own devices: its `uid` and its body.
using CopiaPerUnFratello = std::pair<std::string, protocol::MessageBody>;

}  // namespace qv::client
