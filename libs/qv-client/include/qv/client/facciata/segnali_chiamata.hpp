#pragma once
// The entries through which the desktop's call code sends one signalling step: to the contact
// of a one-to-one call, to one member of a group call, or our own step to a whole group. All
// run the suspended-account guard.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/chiamate/segnale_chiamata.hpp"

namespace qv::client {

class Client;

// Without a target device every device of the peer gets the step; with one, that device alone,
// or with `tranne` every device of the peer but that one (the others learn that it answered).
[[nodiscard]] std::expected<void, ClientError> send_call_signal(Client& client, std::string_view peer, std::string call_id,
                                                  protocol::SegnaleChiamata passo, std::string dati,
                                                  std::optional<Uuid> device, bool tranne = false);
// The label is the group's own, not a username: it is not normalised.
[[nodiscard]] std::expected<void, ClientError> send_group_member_call_signal(Client& client, std::string group_id,
                                                               std::string label, std::string call_id,
                                                               protocol::SegnaleChiamata passo, std::string dati,
                                                               std::optional<Uuid> device);
// `schermo`: screen sharing is offered.
[[nodiscard]] std::expected<void, ClientError> announce_group_call(Client& client, std::string group_id, std::string call_id,
                                                     std::uint8_t passo, bool video, bool schermo);

}  // namespace qv::client
