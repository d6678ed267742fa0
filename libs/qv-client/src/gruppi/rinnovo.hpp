#pragma once
// This device's leaf key renewed in a group once its time has come: a self-update committed
// through the transitions. The first renewal is scheduled at a random point within one interval;
// when a renewal cannot be made now the next attempt is set, and the next after a landed one is
// set when it lands. The caller holds the group operations lock and goes on whatever happens.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

inline constexpr std::uint64_t kRinvioDelRinnovoMs = 3'600'000;

[[nodiscard]] boost::asio::awaitable<void> renew_group_key(Engine& engine, std::string group_id);
[[nodiscard]] std::expected<void, ClientError> set_prossimo_rinnovo_locked(Engine& engine, std::string_view group_id,
                                                                          std::uint64_t delay_ms);

}  // namespace qv::client::gruppi
