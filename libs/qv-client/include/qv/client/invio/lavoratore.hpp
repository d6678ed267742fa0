#pragma once
// The send worker: sends the rows waiting in the queue, oldest first, never two rows of one
// conversation out of order, so that a slow or failing conversation holds up only itself. A
// row whose attachment still waits goes to the one attachment slot instead. Each row is sent
// again under its own riga and uid, so a retry never becomes a second message.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/invio/stato.hpp"

namespace qv::client {

struct Engine;

// At most one runs; a start while one runs makes it do one more pass.
boost::asio::awaitable<void> send_worker(std::shared_ptr<Engine> engine);

// True when the row needs nothing more from the worker: sent, settled elsewhere or given up.
boost::asio::awaitable<bool> send_queued_row(std::shared_ptr<Engine> engine, RigaInCoda row);

bool row_still_queued(Engine& engine, const RigaInCoda& row);
std::optional<std::string> row_attachment_id(Engine& engine, const RigaInCoda& row);
void give_up_queued_row(Engine& engine, const RigaInCoda& row);

}  // namespace qv::client
