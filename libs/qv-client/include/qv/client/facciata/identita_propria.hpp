#pragma once
// What invites and safety numbers say of us: our address with the account's public identity
// (the account key and our DH key), and our profile's display name.

#include <expected>
#include <optional>
#include <string>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::client {

class Client;

struct ChiaveDellAccount {
  protocol::IdentityAddress address;
  protocol::IdentityPublic identity;
};

std::expected<ChiaveDellAccount, ClientError> own_account_key(Client& client);
// Absent when the profile has no name.
std::expected<std::optional<std::string>, ClientError> own_profile(Client& client);

}  // namespace qv::client
