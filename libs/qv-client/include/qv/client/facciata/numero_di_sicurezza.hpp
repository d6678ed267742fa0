#pragma once
// The safety number two people compare, the removal of a contact's verified mark, and the
// key-transparency alarm that receiving records on a failed check. The peer is the canonical
// address text, matched byte for byte.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

// Sixty digits in twelve groups of five, the same on both sides.
[[nodiscard]] std::expected<std::string, ClientError> safety_number_of(Client& client, std::string_view peer);
// The number the user read with the contact, checked against ours before the mark is set.
[[nodiscard]] std::expected<bool, ClientError> confirm_safety_number(Client& client, std::string_view peer,
                                                                     std::string_view numero);
// Only clearing: the mark is set by confirming the number.
[[nodiscard]] std::expected<void, ClientError> set_verified(Client& client, std::string_view peer, bool verified);
[[nodiscard]] std::expected<std::optional<std::string>, ClientError> kt_alarm(Client& client);
[[nodiscard]] std::expected<void, ClientError> clear_kt_alarm(Client& client);

}  // namespace qv::client
