#include "qv/test/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace qv::test {
namespace {

TEST(TemporaryFolder, IsFreshAndGoesWithWhatItHolds) {
  std::filesystem::path kept;
  {
    TemporaryFolder first;
    TemporaryFolder second;
    kept = first.path;
    ASSERT_TRUE(std::filesystem::is_directory(first.path));
    EXPECT_TRUE(std::filesystem::is_empty(first.path));
    EXPECT_NE(first.path, second.path);
    std::filesystem::create_directories(first.path / "a" / "b");
    std::ofstream(first.path / "a" / "b" / "file") << "data";
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// Gone already, or emptied by the test itself: the owner's end must still not throw.
TEST(TemporaryFolder, EndsQuietlyWhenTheFolderIsAlreadyGone) {
  std::filesystem::path kept;
  {
    TemporaryFolder folder;
    kept = folder.path;
    std::filesystem::remove_all(folder.path);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace qv::test
