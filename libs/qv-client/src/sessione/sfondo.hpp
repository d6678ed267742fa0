#pragma once
// The small pieces of work that run beside a session once it is up.

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qv/crypto/uuid.hpp"

namespace qv::client {

struct Engine;

// After a new session's first flush: the background tasks, the own device list with the
// address book for new own devices, and the state records pending for the other own devices.
[[nodiscard]] boost::asio::awaitable<void> after_first_flush(Engine& engine);

// The pickup notice of every attachment still marked as due, in key order.
void resume_attachment_fetches(Engine& engine);

// The store's statements that a new contact's first message runs, prepared now: a program's first
// delivery from a new contact then waits no more on them than a later one does.
void prepare_statements_ahead(Engine& engine);

// From 50 minutes up to 70 minutes less one millisecond.
std::uint64_t primo_contatto_wait_ms(std::uint64_t casuale);
// Repeats the first-contact upkeep about once an hour while the session that started it is
// the current one; it holds the engine only weakly.
[[nodiscard]] boost::asio::awaitable<void> primo_contatto_task(std::weak_ptr<Engine> engine,
                                                               std::uint64_t generation);

// The pass spawned at the end of a backlog: the due publication (or the one-time one), then
// the first-contact round and its periodic loop for that session.
[[nodiscard]] boost::asio::awaitable<void> post_backlog_upkeep(Engine& engine, std::uint64_t generation);

}  // namespace qv::client
