#pragma once
// The door through which the engine's other areas hand a send to the one-to-one send entry;
// tests put a recorder in its place to see what would leave without a service.

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio/ingresso.hpp"

namespace qv::client {

struct Engine;

class PortaDiInvio {
 public:
  virtual ~PortaDiInvio() = default;
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine& engine,
                                                                                             SendRequest request) = 0;
};

// `send_to_peer` on the engine's own handle.
std::shared_ptr<PortaDiInvio> sending_path();

}  // namespace qv::client
