#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "qv/crypto/random.hpp"

namespace {

TEST(SeededRandom, AnEmptyDrawTakesNothingFromTheStream) {
  qv::SeededRandom with_empty(42);
  qv::SeededRandom without(42);
  EXPECT_TRUE(with_empty.bytes(0).empty());
  EXPECT_EQ(with_empty.bytes(16), without.bytes(16));
}

TEST(BufferedRandom, DrawsAcrossRefillsDoNotRepeat) {
  auto& rng = qv::buffered_random();
  std::set<qv::Bytes> seen;
  // Past several refills of the buffer, in draws that straddle its end.
  for (int i = 0; i < 2000; ++i) EXPECT_TRUE(seen.insert(rng.bytes(i % 2 == 0 ? 32 : 13)).second);
  EXPECT_TRUE(rng.bytes(0).empty());
  EXPECT_EQ(rng.bytes(100000).size(), 100000u);
}

// A forked child holds a copy of the parent's buffer: it must draw other bytes.
TEST(BufferedRandom, AForkedChildDoesNotRepeatTheParent) {
  auto& rng = qv::buffered_random();
  (void)rng.bytes(32);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto drawn = rng.bytes(32);
    ssize_t written = write(pipe_ends[1], drawn.data(), drawn.size());
    _exit(written == 32 ? 0 : 1);
  }
  auto parent = rng.bytes(32);
  qv::Bytes from_child(32);
  EXPECT_EQ(read(pipe_ends[0], from_child.data(), from_child.size()), 32);
  int status = 0;
  waitpid(child, &status, 0);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(parent, from_child);
}

}  // namespace
