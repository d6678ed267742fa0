#include <gtest/gtest.h>

#include "qv/crypto/random.hpp"

namespace {

TEST(SeededRandom, AnEmptyDrawTakesNothingFromTheStream) {
  qv::SeededRandom with_empty(42);
  qv::SeededRandom without(42);
  EXPECT_TRUE(with_empty.bytes(0).empty());
  EXPECT_EQ(with_empty.bytes(16), without.bytes(16));
}

}  // namespace
