#pragma once
// Sending one of our messages again, named by its row: the same row and the same uid go to the
// send entry, so the conversation never gets a second copy. Its attachment goes up first; when
// the service cannot be reached the row waits in the queue for the send worker.

#include <cstdint>
#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

struct Engine;

// The send's id text; a fresh one when the row was left to the send worker. Refuses a row that
// is missing or whose counterpart is no contact with a username, a message we did not write,
// and a deleted one.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> resend_message(Engine& engine,
                                                                                             std::int64_t riga);

}  // namespace qv::client
