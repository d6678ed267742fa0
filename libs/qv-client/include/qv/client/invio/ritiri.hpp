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
#include "qv/protocol/comune/address.hpp"

namespace qv::client {

struct Engine;

// A stored record that does not read starts again from this recipient alone.
[[nodiscard]] std::expected<void, ClientError> record_attachment_recipient(Engine& engine, std::string_view attachment_id,
                                                             const protocol::IdentityAddress& recipient,
                                                             std::optional<std::int64_t> riga);

// This device has fetched the attachment; with `announce` and a valid sender name the notice
// is recorded as due. A record that cannot be written still gets one attempt, without retries.
void mark_pickup_due(Engine& engine, bool announce, std::optional<std::string> sender_username,
                     std::string attachment_id);
// At most one notice task per attachment runs at a time.
void start_pickup_notice(Engine& engine, std::string attachment_id);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_pickup_notice(Engine& engine,
                                                                                          std::string username,
                                                                                          std::string attachment_id);

}  // namespace qv::client
