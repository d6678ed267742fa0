#pragma once
// What the sending side keeps in the engine: the rows a running send has claimed, the copies
// kept for devices that have not answered yet, the send worker's flags, the lane it is sending
// in and the one row handed to the attachment task.
//
// Lock order: each member has its own lock, held only for a copy or a small update. The store
// mutex may be held while `in_flight_rows` or `kept_copies` is taken, never the reverse, and
// none of them across an await. `sibling_copy_queue` is taken with no other lock held.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "qv/client/custodito.hpp"
#include "qv/crypto/uuid.hpp"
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

struct StatoDellInvio {
  Custodito<std::set<std::int64_t>> in_flight_rows;
  // By device, oldest first: what it must get again should it never open our first messages.
  Custodito<std::map<Uuid, std::deque<std::pair<std::string, protocol::MessageBody>>>> kept_copies;
  // By device of our own account, in the order they were made: copies waiting until the
  // device has answered its session, so that ours can send on it.
  Custodito<std::map<Uuid, std::deque<CopiaPerUnFratello>>> sibling_copy_queue;

  std::atomic<bool> worker_running{false};
  std::atomic<bool> worker_rerun{false};
  std::atomic<bool> retry_scheduled{false};
  std::atomic<std::uint64_t> retry_count{0};
  Custodito<std::optional<std::string>> current_lane;
  Custodito<std::optional<RigaDellAllegato>> attachment_row_slot;
  // The attachment ids whose pickup notice task runs now.
  Custodito<std::set<std::string>> pickup_notices_in_flight;
};

}  // namespace qv::client
