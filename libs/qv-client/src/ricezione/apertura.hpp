#pragma once
// Opening one delivery: which session opens it (the stored one, or a new one from the initial
// message that came with it), who really sent it, and its write in one store transaction.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "qv/client/porte.hpp"
#include "qv/client/ricezione.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"

namespace qv::client {

struct Engine;

struct OpenRequest {
  protocol::IdentityAddress sender;
  Uuid sender_device;
  protocol::Envelope envelope;
  std::optional<protocol::InitialMessage> initial;
  std::uint64_t delivered_at_ms = 0;
  bool severed = false;
  ImprontaDellaBusta impronta{};
  // The store's version at which the intake found the envelope not yet seen, and the sender
  // severed exactly when `severed` is set.
  std::optional<store::VersioneDelMagazzino> non_vista_a{};
  // A direct stream brought it.
  bool via_diretta = false;
  // Where a direct stream's delivery leaves the work after its write, so that its receipt goes
  // first; none for the service's deliveries, which do that work before they are answered.
  std::shared_ptr<SeguitiDiretti> seguiti;
};

[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> open_delivery(Engine& engine,
                                                                                     OpenRequest request);

}  // namespace qv::client
