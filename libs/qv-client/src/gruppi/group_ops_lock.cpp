#include "qv/client/gruppi/group_ops_lock.hpp"

#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qv::client::gruppi {

GroupOpsLock::GroupOpsLock() : token_(boost::asio::system_executor(), 1) { token_.try_send(boost::system::error_code{}); }

boost::asio::awaitable<GroupOpsLock::Guard> GroupOpsLock::lock() {
  co_await token_.async_receive(boost::asio::use_awaitable);
  co_return Guard(*this);
}

// The token goes straight to the first waiter, if any.
void GroupOpsLock::release() { token_.try_send(boost::system::error_code{}); }

}  // namespace qv::client::gruppi
