#pragma once
// Sending a one-to-one body to a username belongs to the sending path; until it exists nothing
// is sent.

#include <expected>
#include <memory>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

struct Engine;

class InvioAlNome {
 public:
  virtual ~InvioAlNome() = default;
  virtual std::expected<void, ClientError> send_message_body(Engine& engine, std::string_view username,
                                                             const protocol::MessageBody& body) = 0;
};

// Until the sending path exists: every body fails with `non_connesso`.
std::shared_ptr<InvioAlNome> no_sending_yet();

// Once a request is accepted, the peer hears from us with a body that shows nothing. A contact
// without a valid username is not nudged, and that is no error.
std::expected<void, ClientError> nudge_peer_by_username(Engine& engine, std::string_view peer);

}  // namespace qv::client
