// The group operations lock: one holder at a time, the waiters served in the order they came.
#include "qv/client/gruppi/blocco_delle_operazioni.hpp"

#include <gtest/gtest.h>

#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qv/esecuzione/notifica.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client::gruppi {
namespace {

TEST(BloccoDelleOperazioni, OneHolderAtATimeInTheOrderTheyCame) {
  boost::asio::io_context io;
  BloccoDelleOperazioni lock;
  esecuzione::Notifica lascia;
  std::string trace;
  auto first = [&]() -> boost::asio::awaitable<void> {
    auto held = co_await lock.acquire();
    trace += "1";
    co_await lascia.attendi();
    trace += "1-";
  };
  auto next = [&](char who) -> boost::asio::awaitable<void> {
    auto held = co_await lock.acquire();
    trace += who;
    co_await boost::asio::post(io, boost::asio::use_awaitable);
    trace += std::string{who, '-'};
  };
  boost::asio::co_spawn(io, first(), boost::asio::detached);
  boost::asio::co_spawn(io, next('2'), boost::asio::detached);
  boost::asio::co_spawn(io, next('3'), boost::asio::detached);
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_EQ(trace, "1");
  EXPECT_TRUE(lock.held());
  lascia.notifica();
  io.restart();
  io.run();
  EXPECT_EQ(trace, "11-22-33-");
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace qv::client::gruppi
