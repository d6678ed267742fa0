#pragma once
// Telling our display name after it changed: the contacts we have written to while the store
// marks a version as still due, and the siblings that were not yet told the current version.
// Each run tells only what is still due, so a run that fails part-way is simply repeated.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/dispositivi.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {

struct Engine;

// Between the light messages to two contacts, counted from the end of the earlier send.
inline constexpr std::chrono::milliseconds kPausaTraLePersone{100};

// One run at a time per engine, a later one after the earlier. Never fails: every failure is
// logged and left due for the next run.
[[nodiscard]] boost::asio::awaitable<void> announce_display_name(Engine& engine);

// A content-free message to each contact we wrote to and did not block, in the order they were
// added; how many were sent. Fails only when the contacts do not read.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> announce_name_to_contacts(
    Engine& engine);

}  // namespace qv::client
