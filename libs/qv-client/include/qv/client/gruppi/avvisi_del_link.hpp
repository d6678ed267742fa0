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

// The pass over the requests put off belongs to the queued entries, which this device does not
// run yet: nothing is armed, and the requests wait for the next maintenance round.
void schedule_group_wakeup(Engine& engine, std::uint64_t at_ms);

}  // namespace qv::client::gruppi
