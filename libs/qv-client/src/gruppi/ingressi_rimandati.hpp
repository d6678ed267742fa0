#pragma once
// The entries through a group's link that waited for the hourly limit, admitted later one at a
// time while the limit allows; people who became members or were removed are dropped, and one
// whose app is too old is told so once. The pass runs at the end of the maintenance round and
// at the wake-up set for the moment an entry of the last hour leaves it (avvisi_del_link.hpp):
// one earliest time for the whole process.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// The earliest pending wake-up of the pass, 0 when none.
class GroupWakeups {
 public:
  // Late by this much, so that the entry has surely left the hour.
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

// Under the held-back entries' lock, then the group link lock, for the whole pass.
[[nodiscard]] boost::asio::awaitable<void> admit_deferred_link_entries(Engine& engine, std::uint64_t now_ms);

}  // namespace qv::client::gruppi
