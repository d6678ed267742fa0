#pragma once
// Who has picked up an attachment. Sending it records each recipient under "ritiri:{id}";
// fetching one tells its sender with a `ritirato` notice, made durable first under
// "da_ritirare:{id}" (the sender's username) and tried again at every session start until it
// has been sent.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client {

struct Engine;

// A stored record that does not read starts again from this recipient alone.
[[nodiscard]] std::expected<void, ClientError> record_attachment_recipient(Engine& engine, std::string_view attachment_id,
                                                             const protocol::IdentityAddress& recipient,
                                                             std::optional<std::int64_t> riga);

[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_pickup_notice(Engine& engine,
                                                                                          std::string username,
                                                                                          std::string attachment_id);

}  // namespace qv::client
