#pragma once
// The work after a delivery's commit, in this order: the orphaned uploads are looked at, the
// background tasks the processing asked for start, the follow-up action runs, the events are
// queued, the sender's view of the log is compared with ours and the sender's account-chain
// head is checked against the log. Nothing here fails: every problem ends in a log line, an
// event or a conversation row.

#include <expected>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qv/client/chiavi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "ricezione/impronta.hpp"

namespace qv::client {

class ControlloDellaTesta {
 public:
  virtual ~ControlloDellaTesta() = default;
  [[nodiscard]] virtual boost::asio::awaitable<void> check_chain_head(Engine& engine, protocol::IdentityAddress sender,
                                                                      Uuid sender_device, OpenedContent content) = 0;
};

std::shared_ptr<ControlloDellaTesta> chain_head_check();

// Tells that own device this device's relay setting, which it reads from a copy sent to it alone.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> tell_siblings_relay_setting(Engine& engine,
                                                                                                      const Uuid& device);

// A head past the longest chain there can be is dropped unread.
inline constexpr std::uint64_t kNumeroMassimoDellaTesta = 63;

// The head a message carries, against the log: a confirmed head is adopted, a contradicted one
// is reported as an unauthorised change of the contact's key. A contact's head is looked up
// at most once every 10 minutes.
[[nodiscard]] boost::asio::awaitable<void> check_message_chain_head(Engine& engine, protocol::IdentityAddress sender,
                                                                    TestaNelMessaggio head);

}  // namespace qv::client
