#pragma once
// The ICE servers that calls and direct transfers use. The request carries our device's
// signature over the time, so that the service hands TURN credentials only to its accounts.

#include <expected>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/trasporto/api/gruppi.hpp"

namespace qv::client {

class Client;
struct Engine;

[[nodiscard]] std::expected<trasporto::GettoneIce, ClientError> ice_request_proof(Engine& engine);

// Without a proof the request still goes out, unsigned: the service decides what it gives.
// The answer's STUN servers become the direct transfers' list.
[[nodiscard]] std::expected<protocol::ConfigurazioneIce, ClientError> fetch_ice_servers(Client& client);

}  // namespace qv::client
