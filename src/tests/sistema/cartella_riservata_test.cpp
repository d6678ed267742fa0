#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sistema/cartella_riservata.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

mode_t permessi(const std::filesystem::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(RestrictFolderToUser, LeavesTheFolderToItsOwnerAndOutOfTheIndex) {
  test::Cartella cartella;
  auto dati = cartella.path() / "dati";
  std::filesystem::create_directory(dati);
  ::chmod(dati.c_str(), 0755);
  test::write_file(dati / "chiave.avvolta", as_bytes("x"));
  ASSERT_TRUE(restrict_folder_to_user(dati));
  EXPECT_EQ(permessi(dati), 0700u);
  EXPECT_TRUE(std::filesystem::is_regular_file(dati / ".trackerignore"));
  EXPECT_EQ(test::read_text(dati / "chiave.avvolta"), "x");

  test::write_file(dati / ".trackerignore", as_bytes("scelto dall'utente"));
  ASSERT_TRUE(restrict_folder_to_user(dati));  // a second pass keeps what is there
  EXPECT_EQ(test::read_text(dati / ".trackerignore"), "scelto dall'utente");

  EXPECT_EQ(restrict_folder_to_user(cartella.path() / "manca").error(), "chmod: No such file or directory");
  EXPECT_EQ(restrict_folder_to_user(dati / "chiave.avvolta").error(), ".trackerignore: Not a directory");
}

}  // namespace
}  // namespace qv::desktop
