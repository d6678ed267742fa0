// The carrier's folder of announcements is private to the user: one that others may enter is
// refused, a missing one is made private.
#include "qv/vicini/vettore.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "prova_client.hpp"
#include "qv/client/engine.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::vicini {
namespace {

namespace fs = std::filesystem;

TEST(Vettore, OnlyAPrivateFolderCarriesTheAnnouncements) {
  test::TemporaryFolder cartella;
  auto client = client::test::apri(client::ClientConfig{});

  const fs::path nuova = cartella.path / "nuova";
  auto opened = Vettore::open(client, {nuova, {}, {}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_NE((*opened)->porta(), 0);
  struct stat st{};
  ASSERT_EQ(::stat(nuova.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  opened->reset();

  for (const fs::perms aperta : {fs::perms::owner_all | fs::perms::group_exec, fs::perms::owner_all | fs::perms::others_all}) {
    const fs::path condivisa = cartella.path / ("condivisa" + std::to_string(static_cast<int>(aperta)));
    fs::create_directories(condivisa);
    fs::permissions(condivisa, aperta, fs::perm_options::replace);
    EXPECT_FALSE(Vettore::open(client, {condivisa, {}, {}}));
  }
}

}  // namespace
}  // namespace qv::vicini
