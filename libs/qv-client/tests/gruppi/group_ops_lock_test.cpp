#include "qv/client/gruppi/group_ops_lock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qv::client::gruppi {
namespace {

// The first holder keeps the lock across a suspension; the others wait in the order they came.
TEST(GroupOpsLock, OneHolderAtATimeInArrivalOrder) {
  boost::asio::io_context context;
  GroupOpsLock lock;
  std::vector<std::string> passi;
  auto chi = [&](std::string nome) -> boost::asio::awaitable<void> {
    auto held = co_await lock.lock();
    passi.push_back(nome + " entra");
    // Gives every other task the chance to run while the lock is held.
    co_await boost::asio::post(context, boost::asio::use_awaitable);
    passi.push_back(nome + " esce");
  };
  for (const char* nome : {"a", "b", "c"}) boost::asio::co_spawn(context, chi(nome), boost::asio::detached);
  context.run();
  EXPECT_EQ(passi, (std::vector<std::string>{"a entra", "a esce", "b entra", "b esce", "c entra", "c esce"}));
}

}  // namespace
}  // namespace qv::client::gruppi
