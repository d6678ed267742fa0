#pragma once
// Stories as a received one-to-one message meets them. This device keeps no stories yet: nothing
// received is recorded, a blocked contact has none of its stories here to forget, no
// announcement of our stories capability falls due, and this device tells its siblings it cannot
// show stories.

#include <cstdint>
#include <expected>
#include <memory>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

class ServizioStorie {
 public:
  virtual ~ServizioStorie() = default;
  // A `storia`, `storia_ritirata`, `storia_vista` or `storie_propie` body, inside the delivery's
  // transaction.
  [[nodiscard]] virtual std::expected<void, ClientError> receive_story_body(store::Store& store, const protocol::IdentityAddress& sender,
                                                              const protocol::IdentityAddress& own,
                                                              const protocol::MessageBody& body) = 0;
  // One of our own devices told its stories capability; true when ours is now to be announced.
  [[nodiscard]] virtual std::expected<bool, ClientError> record_sibling_capability(store::Store& store, const Uuid& device,
                                                                     std::uint64_t capacita) = 0;
  // Another of our devices blocked the contact: its stories go from here, inside the delivery's
  // transaction.
  [[nodiscard]] virtual std::expected<void, ClientError> forget_stories_of_peer_in_store(store::Store& store,
                                                                           const protocol::IdentityAddress& peer) = 0;
  // The capability this device tells its siblings.
  virtual bool capability_flag() = 0;
  // Announces the capability once it is due; holds the engine only weakly.
  virtual void start_announcement(std::weak_ptr<Engine> engine) = 0;
};

std::shared_ptr<ServizioStorie> no_stories_yet();

}  // namespace qv::client
