#pragma once
// The account behind an invite: the service's answer to its use, and the name it is saved under.

#include <expected>
#include <string>

#include "qv/client/chiavi.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/servizio/uso_invito.hpp"

namespace qv::client {

[[nodiscard]] std::expected<void, ClientError> invite_use_outcome(const protocol::UsaInvitoResponse& answer);

// The invite's name normalised, or the placeholder of its address when it has none.
[[nodiscard]] std::expected<std::string, ClientError> invite_contact_name(const protocol::Invite& invite);

}  // namespace qv::client
