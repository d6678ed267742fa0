#pragma once
// The session's one way up the order, wired when the client opens: the receiving side takes
// the deliveries, and the work that follows the backlog and each delivery starts from there.
// Everything else the session does it calls directly, below itself.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qv/client/ricezione.hpp"
#include "qv/client/sessione.hpp"
#include "qv/protocol/servizio/frames.hpp"

namespace qv::client {

struct Engine;

// What `session_steps` makes: deliveries go to the receiving side's intake; after the backlog
// come the post-backlog pass and the question of our name to the siblings, after a delivery the
// unforced prekey upkeep.
class PassiDellaSessione {
 public:
  virtual ~PassiDellaSessione() = default;

  [[nodiscard]] virtual boost::asio::awaitable<EsitoDellaConsegna> receive_delivery(
      Engine& engine, const protocol::ServerFrame::Deliver& frame) = 0;
  [[nodiscard]] virtual boost::asio::awaitable<EsitoDellaConsegna> receive_sealed_delivery(
      Engine& engine, const protocol::ServerFrame::SealedDeliver& frame) = 0;
  // The tasks that start once the service has delivered its backlog.
  virtual void after_backlog(Engine& engine) = 0;
  // After a delivery was taken in: the prekey upkeep, unforced.
  virtual void after_delivery(Engine& engine) = 0;
};

}  // namespace qv::client
