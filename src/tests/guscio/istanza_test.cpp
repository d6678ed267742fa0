#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sistema/guscio/istanza.hpp"
#include "strumenti.hpp"

namespace qv::desktop::guscio {
namespace {

TEST(Istanza, ASecondStartOnTheSameFolderTellsTheFirstAndEnds) {
  test::Cartella a, b;
  std::atomic<int> seconde{0};
  auto prima = claim_instance(a.path(), [&] { ++seconde; });
  ASSERT_TRUE(prima);

  auto seconda = claim_instance(a.path(), {});
  ASSERT_FALSE(seconda);
  EXPECT_TRUE(seconda.error());
  // The same folder named another way is the same instance.
  EXPECT_FALSE(claim_instance(a.path() / "." / "", {}));
  for (int i = 0; i < 500 && seconde < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(seconde, 2);

  // Another folder runs an instance of its own.
  EXPECT_TRUE(claim_instance(b.path(), {}));

  // Once the first one ends, the folder can be taken again.
  prima->reset();
  EXPECT_TRUE(claim_instance(a.path(), {}));
}

}  // namespace
}  // namespace qv::desktop::guscio
