/*
 * Puts counted jobs through `run_spread` on small pools and checks that each index runs once, that
 * a large batch reaches more than one thread, and that the call returns with no pool thread free.
 * The jobs write to the test's locals by reference, so they must have ended when `run_spread`
 * returns.
 */
#include "qv/esecuzione/spread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>

namespace qv::esecuzione {
namespace {

using namespace std::chrono_literals;

TEST(SpreadTest, EachJobRunsOnceOnThePoolAndTheCaller) {
  WorkerPool pool("morvane-spread", 3);
  for (const std::size_t count : {0u, 1u, 2u, 500u}) {
    std::vector<std::atomic<int>> ran(count);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    run_spread(pool, 3, count, [&](std::size_t k) {
      ran[k].fetch_add(1);
      // Keeps one thread from draining the batch before another has woken: 500 jobs take it at
      // least 50 ms alone.
      std::this_thread::sleep_for(100us);
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
    for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(ran[k].load(), 1) << "job " << k << " of " << count;
    if (count == 500) {
      EXPECT_GT(threads.size(), 1u) << "the pool's threads took a share";
    }
  }
}

// The caller takes every job itself when the pool's threads are taken: from outside the pool,
// and from the pool's only thread.
TEST(SpreadTest, TheCallerFinishesWhenEveryThreadIsBusy) {
  WorkerPool pool("morvane-spread", 1);
  std::promise<void> release;
  auto held = release.get_future().share();
  // The hold ends only after `run_spread` has returned, so a call that waited for this thread
  // would hang.
  boost::asio::post(pool.executor(), [held] { held.wait(); });
  std::atomic<std::size_t> ran = 0;
  run_spread(pool, 1, 8, [&](std::size_t) { ++ran; });
  EXPECT_EQ(ran.load(), 8u);
  release.set_value();

  std::promise<std::size_t> inner;
  boost::asio::post(pool.executor(), [&] {
    std::atomic<std::size_t> count = 0;
    run_spread(pool, 1, 8, [&](std::size_t) { ++count; });
    inner.set_value(count.load());
  });
  auto outcome = inner.get_future();
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(outcome.get(), 8u);
}

}  // namespace
}  // namespace qv::esecuzione
