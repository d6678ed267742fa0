#pragma once
// The sealed message post, the HTTP road of sending, and the report of an account.

#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::trasporto {

// The message id the service gave. Never repeated here: a resend is the caller's, under the
// key it keeps for that message.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ErroreApi>> post_sealed(
    NetClient& client, protocol::SealedSendRequest request, std::optional<std::string> idempotency_key);

// Prepared and signed by the caller; its address becomes the reporting account's.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ErroreApi>> send_report(NetClient& client,
                                                                                 protocol::IdentityAddress address,
                                                                                 protocol::Segnalazione segnalazione);

}  // namespace qv::trasporto
