/*
 * Runs the folder restriction on temporary folders and reads back the permissions, the index mark
 * and the files around it. It covers a first pass, a repeated pass, paths that cannot be
 * restricted, and other kinds of file sitting at the mark's name.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sistema/cartella_riservata.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

mode_t permessi(const std::filesystem::path& path) {
  // Zeroed first, so a path that cannot be read gives 0 and not a leftover value.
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

  // Different content from the mark's own, so rewriting it would show.
  test::write_file(dati / ".trackerignore", as_bytes("scelto dall'utente"));
  ASSERT_TRUE(restrict_folder_to_user(dati));  // a second pass keeps what is there
  EXPECT_EQ(test::read_text(dati / ".trackerignore"), "scelto dall'utente");

  EXPECT_EQ(restrict_folder_to_user(cartella.path() / "manca").error(), "chmod: No such file or directory");
  EXPECT_EQ(restrict_folder_to_user(dati / "chiave.avvolta").error(), (dati / "chiave.avvolta").string() + ": Not a directory");

  // A link, a FIFO or a folder at the mark's name goes as itself and a mark takes its place; what a
  // link points to stays as it was.
  const auto fuori = cartella.path() / "di-chi-usa-il-computer.txt";
  test::write_file(fuori, as_bytes("suo"));
  // The inner "dentro" keeps the folder from being empty, so removing a single entry is not enough
  // to clear it.
  const std::vector<std::function<void()>> piantati = {
      [&] { std::filesystem::create_symlink(fuori, dati / ".trackerignore"); },
      [&] { ASSERT_EQ(::mkfifo((dati / ".trackerignore").c_str(), 0600), 0); },
      [&] { std::filesystem::create_directories(dati / ".trackerignore" / "dentro"); },
  };
  for (std::size_t i = 0; i < piantati.size(); ++i) {
    // Clears the regular mark left by the pass before; the link or FIFO could not be created over
    // it.
    std::filesystem::remove(dati / ".trackerignore");
    piantati[i]();
    EXPECT_TRUE(restrict_folder_to_user(dati)) << i;
    // symlink_status does not follow links: a plain check would accept the planted link, since its
    // target is a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dati / ".trackerignore"))) << i;
    EXPECT_EQ(test::read_text(fuori), "suo") << i;
  }
}

}  // namespace
}  // namespace qv::desktop
