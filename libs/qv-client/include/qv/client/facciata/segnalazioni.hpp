#pragma once
// Reporting a contact to the service as a sender of spam, signed with our identity key.
//
// Only the reason "spam" with no messages is sent; anything else is refused with
// `segnalazione_con_contenuti` before anything is read or sent. A command that passes the
// user's own reason or attaches messages therefore always fails here: the one call that can
// succeed is ("spam", 0).

#include <cstdint>
#include <expected>
#include <string_view>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

inline constexpr std::string_view kMotivoSpam = "spam";

// The acceptance rule alone, so that a caller can refuse before it changes anything.
[[nodiscard]] std::expected<void, ClientError> report_accepted(std::string_view motivo, std::uint64_t quanti_messaggi);
// The contact is found by its username, byte for byte.
[[nodiscard]] std::expected<void, ClientError> report_contact(Client& client, std::string_view peer_username, std::string_view motivo,
                                         std::uint64_t quanti_messaggi);
// A report the rule refuses blocks nothing. An accepted one blocks the chat listed under that
// username first, and the block stays when the sending then fails: the chat's new state then
// reaches the interface as an event, since the answer is the error.
[[nodiscard]] std::expected<void, ClientError> segnala_e_blocca(Client& client, std::string_view peer_username,
                                                                std::string_view motivo, std::uint64_t quanti_messaggi);

}  // namespace qv::client
