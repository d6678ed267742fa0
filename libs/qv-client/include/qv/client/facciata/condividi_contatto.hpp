#pragma once
// Sending one of our contacts to somebody as a contact card: an ordinary message whose body
// carries an invite for the shared person, built from what we store of them, valid 30 days.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"

namespace qv::client {

class Client;

inline constexpr std::uint64_t kVitaBigliettoMs = 2'592'000'000;

// Without a username or an access key; named by the contact's own display name, else its
// nickname.
protocol::Invite contact_card(const protocol::Contact& contact, std::uint64_t now_ms);
// The send's result text.
[[nodiscard]] std::expected<std::string, ClientError> share_contact_blocking(Client& client,
                                                                             std::string_view peer_username,
                                                                             std::string_view contatto_canonical,
                                                                             std::uint64_t now_ms);

}  // namespace qv::client
