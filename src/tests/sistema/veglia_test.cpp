// Keep-awake requests reach the system's switch in order, on one thread.

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "sistema/veglia.hpp"

namespace qv::desktop {
namespace {

TEST(Veglia, RequestsReachTheSwitchInOrderOnOneThread) {
  std::vector<bool> visti;
  std::vector<std::thread::id> fili;
  std::promise<void> tre;
  {
    Veglia veglia([&](bool sveglio) {
      visti.push_back(sveglio);
      fili.push_back(std::this_thread::get_id());
      if (visti.size() == 3) tre.set_value();
    });
    for (bool sveglio : {true, true, false}) veglia.chiedi(sveglio);
    tre.get_future().wait();
  }
  // The last one sent is in force: the system may sleep.
  EXPECT_EQ(visti, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(fili[0], fili[2]);
  EXPECT_NE(fili[0], std::this_thread::get_id());
}

}  // namespace
}  // namespace qv::desktop
