/*
 * Checks what webview_folder_housekeeping leaves in a data folder kept inside a scratch directory.
 * Each call to prepara stands for one start of the program, so a test prepares once, changes the
 * disk and prepares again to see what the next start does. The lines logged on the way are
 * collected in righe.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "nucleo/cartella.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {
namespace fs = std::filesystem;

// radice must stay declared before p, whose initialiser already reads its path.
struct Cartelle {
  test::Cartella radice;
  Percorsi p = Percorsi::data_folder_layout(radice.path() / "dati");
  std::vector<std::string> righe;
  Fatto prepara() {
    return webview_folder_housekeeping(p, [this](std::string_view r) { righe.emplace_back(r); });
  }
};

TEST(Cartella, AStartEmptiesTmpAndMakesTheFoldersOnlyTheUserEnters) {
  Cartelle c;
  ASSERT_TRUE(c.prepara());
  fs::create_directories(c.p.tmp / "anteprime");
  test::write_file(c.p.tmp / "anteprime" / "x", Bytes{1});
  ASSERT_TRUE(c.prepara());
  EXPECT_TRUE(fs::is_empty(c.p.tmp));
  EXPECT_TRUE(fs::is_directory(c.p.media));
  EXPECT_TRUE(fs::is_directory(c.p.webview));
  EXPECT_EQ(fs::status(c.p.cartella).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(c.p.cartella / ".trackerignore"));  // out of the desktop's search index
  EXPECT_TRUE(c.righe.empty());
}

TEST(Cartella, TheMarkerEmptiesTheWebviewFolderOnce) {
  Cartelle c;
  ASSERT_TRUE(c.prepara());
  test::write_file(c.p.webview / "vecchio", Bytes{1});
  test::write_file(c.p.webview_da_svuotare, Bytes{});
  ASSERT_TRUE(c.prepara());
  EXPECT_TRUE(fs::is_empty(c.p.webview));
  EXPECT_FALSE(fs::exists(c.p.webview_da_svuotare));
  EXPECT_EQ(c.righe, std::vector<std::string>{"la cartella di WebView2 e' stata svuotata all'avvio"});
}

TEST(Cartella, AFolderThatCannotBeMadeIsTheFailure) {
  Cartelle c;
  // A plain file stands where a parent directory is needed, so the folder cannot be created
  // whatever the user's rights.
  test::write_file(c.radice.path() / "file", Bytes{1});
  c.p = Percorsi::data_folder_layout(c.radice.path() / "file" / "dati");
  auto fatto = c.prepara();
  ASSERT_FALSE(fatto);
  EXPECT_TRUE(fatto.error().starts_with("cartella dei dati ")) << fatto.error();
}

}  // namespace
}  // namespace qv::desktop
