#pragma once
// What blocking and unblocking touch in layers built elsewhere: the stories, direct delivery
// and the renewal of our photo. Until the first two exist there is nothing of them to withdraw
// or clean up: no story was published or received, no direct channel is open. The photo's
// rotation runs the renewal under a new key.

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qv/protocol/comune/address.hpp"

namespace qv::client {

struct Engine;

class DintorniDelBlocco {
 public:
  virtual ~DintorniDelBlocco() = default;
  // Before the block is saved; never fails.
  [[nodiscard]] virtual boost::asio::awaitable<void> withdraw_stories_from(Engine& engine,
                                                                           protocol::IdentityAddress peer) = 0;
  // After the block is saved; failures are dropped.
  virtual void drop_stories_from(Engine& engine, const protocol::IdentityAddress& peer) = 0;
  virtual void drop_direct_delivery_contact(Engine& engine, const protocol::IdentityAddress& peer) = 0;
  // When our photo's renewal is due after withdrawing it from the blocked peer.
  virtual void rotate_photo_after_block(Engine& engine) = 0;
  // On unblocking; failures are dropped.
  virtual void exclude_from_direct_delivery(Engine& engine, const protocol::IdentityAddress& peer,
                                            std::uint64_t now_ms) = 0;
};

std::shared_ptr<DintorniDelBlocco> nothing_around_blocking_yet();

}  // namespace qv::client
