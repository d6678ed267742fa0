#pragma once
// The send worker: sends the rows waiting in the queue, oldest first, never two rows of one
// conversation out of order, so that a slow or failing conversation holds up only itself. A
// row whose attachment still waits goes to the one attachment slot instead. Each row is sent
// again under its own riga and uid, so a retry never becomes a second message.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "invio/stato.hpp"
#include "qv/client/invio.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/eliminazioni.hpp"

namespace qv::client {

struct Engine;

// True when the row needs nothing more from the worker: sent, settled elsewhere or given up.
[[nodiscard]] boost::asio::awaitable<bool> send_queued_row(std::shared_ptr<Engine> engine, RigaInCoda row);

// A queued row's attachment goes up from its local copy; nothing to do once it is up.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> upload_row_attachment(
    Engine& engine, const std::string& username, const protocol::AttachmentRef& attachment);

// The lane of the row in the attachment slot when that row holds its conversation back.
std::optional<std::string> current_row_send_peer(Engine& engine);

bool row_still_queued(Engine& engine, const RigaInCoda& row);
std::optional<std::string> row_attachment_id(Engine& engine, const RigaInCoda& row);
void give_up_queued_row(Engine& engine, const RigaInCoda& row);

}  // namespace qv::client
