#pragma once
// What invites and safety numbers say of us: our address with the account's public identity
// (the account key and our DH key).

#include <expected>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::client {

class Client;

struct ChiaveDellAccount {
  protocol::IdentityAddress address;
  protocol::IdentityPublic identity;
};

[[nodiscard]] std::expected<ChiaveDellAccount, ClientError> own_account_key(Client& client);

}  // namespace qv::client
