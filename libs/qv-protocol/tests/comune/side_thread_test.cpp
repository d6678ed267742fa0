#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "comune/side_thread.hpp"

namespace qv::protocol {
namespace {

// Jobs run one at a time and in the order given, whether the side thread or the waiting one
// takes them, and all of them before the thread ends.
TEST(SideThread, JobsRunInOrderByWhicheverThreadTakesThem) {
  for (bool wait_between : {false, true}) {
    SCOPED_TRACE(wait_between);
    std::vector<int> ran;
    {
      auto side = SideThread::make();
      ASSERT_TRUE(side);
      for (int i = 0; i < 2000; ++i) {
        side->post([&ran, i] { ran.push_back(i); });
        if (wait_between && i % 100 == 0) {
          side->wait();
          EXPECT_EQ(ran.size(), static_cast<std::size_t>(i) + 1);
        }
      }
    }
    ASSERT_EQ(ran.size(), 2000u);
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  }
}

// Waiting on the last job, whether the caller spins through it or sleeps past the spin, returns
// only once it is done.
TEST(SideThread, WaitingOnTheRunningJobReturnsOnceItIsDone) {
  using namespace std::chrono_literals;
  auto side = SideThread::make();
  ASSERT_TRUE(side);
  for (auto length : {0us, 50us, 5000us}) {
    SCOPED_TRACE(length.count());
    std::atomic<bool> started = false;
    std::atomic<bool> done = false;
    side->post([&] {
      started = true;
      std::this_thread::sleep_for(length);
      done = true;
    });
    while (!started) std::this_thread::yield();
    side->wait();
    EXPECT_TRUE(done);
  }
}

// A lent thread's jobs are done when it is given back, and the next stream gets a kept thread
// rather than a new one, its queue empty.
TEST(SideThread, AGivenBackThreadIsDoneAndLentAgain) {
  using namespace std::chrono_literals;
  auto* first = SideThread::lend();
  ASSERT_NE(first, nullptr);
  std::vector<int> ran;
  for (int i = 0; i < 50; ++i) {
    first->post([&ran, i] {
      if (i == 0) std::this_thread::sleep_for(2ms);
      ran.push_back(i);
    });
  }
  SideThread::give_back(first);
  ASSERT_EQ(ran.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);

  auto* again = SideThread::lend();
  EXPECT_EQ(again, first);
  bool later = false;
  again->post([&] { later = true; });
  again->wait();
  EXPECT_TRUE(later);
  EXPECT_EQ(ran.size(), 50u);
  SideThread::give_back(again);
}

}  // namespace
}  // namespace qv::protocol
