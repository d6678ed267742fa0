#pragma once
// Telling our display name after it changed: the contacts we have written to while the store
// marks a version as still due, and the siblings that were not yet told the current version.
// Each run tells only what is still due, so a run that fails part-way is simply repeated.

#include <boost/asio/awaitable.hpp>

namespace qv::client {

struct Engine;

// One run at a time per engine, a later one after the earlier. Never fails: every failure is
// logged and left due for the next run.
[[nodiscard]] boost::asio::awaitable<void> announce_display_name(Engine& engine);

}  // namespace qv::client
