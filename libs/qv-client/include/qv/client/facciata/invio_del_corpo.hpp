#pragma once
// The one-to-one send as the facade's entries call it: a prepared body to a peer's username,
// written as an outgoing row and sent to the peer's devices; the send's result text (the
// message's UUID).

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

struct Engine;

class InvioDelCorpo {
 public:
  virtual ~InvioDelCorpo() = default;
  // `username` already normalised.
  virtual boost::asio::awaitable<std::expected<std::string, ClientError>> send_body_to_peer(
      Engine& engine, std::string username, protocol::MessageBody body) = 0;
};

// Until the sending path exists: every send fails with `non_connesso`; no row is written and
// nothing claims to have gone out.
std::shared_ptr<InvioDelCorpo> no_body_sending_yet();

}  // namespace qv::client
