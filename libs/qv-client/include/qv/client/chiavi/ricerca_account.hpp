#pragma once
// The account behind an invite, proven before it is written into the contacts: the invite is
// still good, the service admits its use, and the account the service and the log know under
// its name or address is the one the invite shows.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/servizio/uso_invito.hpp"

namespace qv::client {

struct Engine;

// A door of the account's owner: its key, and a fresh access key the caller chose.
struct PortaDellInvito {
  Key32 door_key{};
  Key32 access_key{};
};

[[nodiscard]] std::expected<void, ClientError> invite_use_outcome(const protocol::UsaInvitoResponse& answer);

// The invite's name normalised, or the placeholder of its address when it has none.
[[nodiscard]] std::expected<std::string, ClientError> invite_contact_name(const protocol::Invite& invite);

// verification_mode 1 or 2 marks the new contact verified, unless its key has moved since the
// invite. The stored contact's address as text.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> lookup_account(
    std::uint64_t now_ms, Engine& engine, protocol::Invite invite, std::optional<PortaDellInvito> door,
    std::uint8_t verification_mode);

}  // namespace qv::client
