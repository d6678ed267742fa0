#pragma once
// The work after a delivery's commit: the follow-up action, the events, the log's gossip and the
// sender's chain head. Until that check exists, only the events are queued: no follow-up runs,
// no gossip is compared and no chain head is checked.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qv/client/ricezione/impronta.hpp"

namespace qv::client {

class ControlloDellaTesta {
 public:
  virtual ~ControlloDellaTesta() = default;
  virtual boost::asio::awaitable<void> check_chain_head(Engine& engine, protocol::IdentityAddress sender,
                                                        Uuid sender_device, OpenedContent content) = 0;
};

std::shared_ptr<ControlloDellaTesta> events_only_after_commit();

}  // namespace qv::client
