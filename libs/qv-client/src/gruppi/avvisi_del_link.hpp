#pragma once
// What the administrator's device tells of a request through a group's link that cannot be met
// now: the automatic message to someone whose app is too old to join, once per person, and the
// wake-up that looks at the requests put off again when the hour frees up.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// A message that does not leave forgets the person, so that the next request warns again.
[[nodiscard]] boost::asio::awaitable<void> warn_link_requester_to_update(Engine& engine, std::string group_id,
                                                                        std::string group_name, std::string username,
                                                                        std::string chi);

// Returns at once: the pass over the requests put off (ingressi_rimandati.hpp) runs at `at_ms`,
// or sooner when a wake-up no later than it is already pending.
void schedule_group_wakeup(Engine& engine, std::uint64_t at_ms);

}  // namespace qv::client::gruppi
