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

// The copies kept for a device that has not answered: at most this many, and no more than this
// much of their text, the newest always. Without the second, a device that never answers would
// keep 64 read receipts, each naming the thousands of rows of a burst.
inline constexpr std::size_t kCopieTenute = 64;
inline constexpr std::size_t kTestoDelleCopieTenute = 512 * 1024;

inline constexpr std::size_t kCopieInAttesa = 64;

// A copy kept for a device that has not answered its session: its `uid` and its body as the JSON
// it was sealed from. The receipt for a burst names its thousands of rows, which held as a body
// were a string each.
struct CopiaTenuta {
  std::string uid;
  std::string corpo;
};

// A copy for one of our own devices: its `uid` and its body.
using CopiaPerUnFratello = std::pair<std::string, protocol::MessageBody>;

}  // namespace qv::client
