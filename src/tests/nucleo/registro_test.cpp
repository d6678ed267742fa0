/*
 * Checks the log's writing and its one step of rotation on real files. Once the log has reached
 * 65536 bytes it is moved over its predecessor, and the new line starts a fresh file; below that
 * the line is appended. Messages are kept to one line each, and links under either name are
 * replaced, not followed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "nucleo/registro.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

void fill(const std::filesystem::path& file, std::size_t byte) { test::write_file(file, Bytes(byte, 'x')); }

TEST(Registro, TheLogMovesAsideOnceItHasReachedSixtyFourKiB) {
  struct Caso {
    std::size_t prima;
    bool spostato;
  };
  // The limit is inclusive: 65535 bytes still take another line, 65536 do not.
  for (const auto& c : {Caso{65535, false}, Caso{65536, true}, Caso{70000, true}}) {
    test::Cartella cartella;
    const auto file = cartella.path() / "registro.txt", vecchio = cartella.path() / "registro.vecchio.txt";
    fill(file, c.prima);
    // Three bytes, a size no case's log has, so the size of this file alone tells whether it was
    // replaced.
    fill(vecchio, 3);
    Registro registro(file, vecchio, *esecuzione::orologio_di_sistema());
    registro.scrivi("riga");
    const auto testo = test::read_text(file);
    if (c.spostato) {
      EXPECT_EQ(std::filesystem::file_size(vecchio), c.prima);
      EXPECT_TRUE(testo.ends_with(" morvane: riga\n")) << testo;
      // The filler is all 'x', so finding none shows that nothing of the old log was carried over.
      EXPECT_EQ(testo.find('x'), std::string::npos);
    } else {
      EXPECT_EQ(std::filesystem::file_size(vecchio), 3u);
      EXPECT_EQ(testo.substr(0, c.prima), std::string(c.prima, 'x'));
      EXPECT_TRUE(testo.ends_with(" morvane: riga\n"));
    }
  }
}

TEST(Registro, LineBreaksInAMessageBecomeSpaces) {
  test::Cartella cartella;
  const auto file = cartella.path() / "registro.txt";
  Registro registro(file, cartella.path() / "registro.vecchio.txt", *esecuzione::orologio_di_sistema());
  registro.scrivi("due\r\nparole");
  // Each break character becomes its own space, so "\r\n" leaves two.
  EXPECT_TRUE(test::read_text(file).ends_with(" morvane: due  parole\n"));
}

// A link planted at the log's name or its predecessor's leads nowhere: the line goes to a real log
// in its place, and the file the link pointed to stays as it was, full log or not.
TEST(Registro, ALinkAtTheLogsNamesIsReplacedByARealLog) {
  // One size below the limit and one above, so the links meet both the plain append and the move.
  for (const std::size_t prima : {std::size_t{10}, std::size_t{70000}}) {
    for (const bool al_vecchio : {false, true}) {
      SCOPED_TRACE(testing::Message() << prima << (al_vecchio ? " vecchio" : " registro"));
      test::Cartella cartella;
      const auto file = cartella.path() / "registro.txt", vecchio = cartella.path() / "registro.vecchio.txt";
      const auto fuori = cartella.path() / "fuori.txt";
      fill(fuori, prima);
      if (al_vecchio) {
        // With the link at the predecessor's name the log itself is a real file. At 70000 bytes it
        // is moved onto the link's name, and the link's target must not be overwritten by it.
        fill(file, prima);
        std::filesystem::create_symlink(fuori, vecchio);
      } else {
        std::filesystem::create_symlink(fuori, file);
      }
      Registro registro(file, vecchio, *esecuzione::orologio_di_sistema());
      registro.scrivi("riga");
      // The target's size and content are both compared, so neither an appended line nor a
      // truncation would go unnoticed.
      EXPECT_EQ(test::read_text(fuori), std::string(prima, 'x'));
      EXPECT_FALSE(std::filesystem::is_symlink(file));
      EXPECT_TRUE(test::read_text(file).ends_with(" morvane: riga\n"));
    }
  }
}

}  // namespace
}  // namespace qv::desktop
