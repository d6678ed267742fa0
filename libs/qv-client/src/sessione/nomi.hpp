#pragma once
// Keeping the service names healthy and durable: the probe that lets the rotation return to
// the first name, the refresh of the signed list of names, and their storage for the next
// start, where the face says.

#include <boost/asio/awaitable.hpp>

#include "qv/client/sessione.hpp"

namespace qv::client {

struct Engine;

[[nodiscard]] boost::asio::awaitable<void> probe_service_names(Engine& engine);
[[nodiscard]] boost::asio::awaitable<void> refresh_name_list_task(Engine& engine);
// Under the store mutex; failures are logged, never returned.
void store_name_list(Engine& engine);

}  // namespace qv::client
