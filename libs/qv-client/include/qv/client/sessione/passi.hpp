#pragma once
// What the session hands to the parts of the engine that live elsewhere: opening deliveries,
// the prekey upkeep and the work that follows a backlog. A step whose
// part is not built holds the state that is true without it.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/ricezione/passo.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

class PassiDellaSessione {
 public:
  virtual ~PassiDellaSessione() = default;

  [[nodiscard]] virtual boost::asio::awaitable<EsitoDellaConsegna> receive_delivery(
      Engine& engine, const protocol::ServerFrame::Deliver& frame) = 0;
  [[nodiscard]] virtual boost::asio::awaitable<EsitoDellaConsegna> receive_sealed_delivery(
      Engine& engine, const protocol::ServerFrame::SealedDeliver& frame) = 0;
  // The upkeep of our own devices that every session starts, as one of its tasks: it ends
  // with the session.
  [[nodiscard]] virtual boost::asio::awaitable<void> own_devices_upkeep(Engine& engine) = 0;
  // The tasks that start once the service has delivered its backlog.
  virtual void after_backlog(Engine& engine) = 0;
  // After a delivery was taken in: the prekey upkeep, unforced.
  virtual void after_delivery(Engine& engine) = 0;
};

// The steps of this engine: the first-contact upkeep of the contacts area, the prekey upkeep and
// the post-backlog upkeep of the key directory, our own devices after the first flush (their
// upkeep, the address book for new ones, the state records owed to them). Deliveries go to the
// receiving side's intake.
std::shared_ptr<PassiDellaSessione> session_steps();

}  // namespace qv::client
