#pragma once
// The entries through a group's link that waited for the hourly limit, admitted later one at a
// time while the limit allows; people who became members or were removed are dropped, and one
// whose app is too old is told so once. A wake-up of the pass is set for the moment an entry of
// the last hour leaves the window: one earliest time for the whole process.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/gruppi/group_ops_lock.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// One pass at a time in this process; the link step of the maintenance round and the incoming
// link requests take the same lock.
GroupOpsLock& deferred_entries_lock();

// The earliest pending wake-up of the pass, 0 when none.
class GroupWakeups {
 public:
  // Late by this much, so that the entry has surely left the window.
  static constexpr std::chrono::milliseconds kMargine{50};

  // The delay of a task to start for `at_ms`; none while one no later than it is pending.
  std::optional<std::chrono::milliseconds> claim(std::uint64_t at_ms, std::uint64_t now_ms);
  // After the wait: forgets `at_ms` unless a later schedule replaced it.
  void release(std::uint64_t at_ms);
  std::uint64_t earliest_ms() const { return earliest_ms_; }

 private:
  std::atomic<std::uint64_t> earliest_ms_{0};
};

GroupWakeups& group_wakeups();

[[nodiscard]] boost::asio::awaitable<void> admit_deferred_link_entries(Engine& engine, std::uint64_t now_ms);
// Sends the automatic message once per person; a failed send lets a later request try again.
[[nodiscard]] boost::asio::awaitable<void> warn_link_requester_to_update(Engine& engine, std::string group_id,
                                                                        std::string group_name, std::string username,
                                                                        std::string chi);
// Returns at once; the pass runs at `at_ms`, or sooner with a wake-up already pending.
void schedule_group_wakeup(Engine& engine, std::uint64_t at_ms);
// The first moment after now at which an entry of the window leaves it.
std::optional<std::uint64_t> next_entry_leaves_window(const std::vector<protocol::IngressoDalLink>& recent,
                                                      std::uint64_t now_ms);

}  // namespace qv::client::gruppi
