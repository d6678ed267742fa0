#pragma once
// What the facade's entries need of the sending path, which is built elsewhere: one body to
// one contact, awaited, and withdrawing a deleted outgoing message from what is still to go.
// Until the path exists nothing is sent and a send fails with `non_connesso`.

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::client {

struct Engine;

class PonteInvio {
 public:
  virtual ~PonteInvio() = default;
  virtual boost::asio::awaitable<std::expected<void, ClientError>> send_message_body_to(
      Engine& engine, protocol::IdentityAddress peer, protocol::IdentityPublic identity, protocol::MessageBody body) = 0;
  // The row is gone; nothing more of the message may leave. Never fails: failures are logged.
  virtual void mark_unsent(Engine& engine, std::int64_t message_id, std::string_view uid) = 0;
};

// Sends nothing; `mark_unsent` turns the message's pending rows into "non_inviato".
std::shared_ptr<PonteInvio> no_sending_path_yet();

}  // namespace qv::client
