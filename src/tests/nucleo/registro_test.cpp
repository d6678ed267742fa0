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
  for (const auto& c : {Caso{65535, false}, Caso{65536, true}, Caso{70000, true}}) {
    test::Cartella cartella;
    const auto file = cartella.path() / "registro.txt", vecchio = cartella.path() / "registro.vecchio.txt";
    fill(file, c.prima);
    fill(vecchio, 3);
    Registro registro(file, vecchio, *esecuzione::orologio_di_sistema());
    registro.scrivi("riga");
    const auto testo = test::read_text(file);
    if (c.spostato) {
      EXPECT_EQ(std::filesystem::file_size(vecchio), c.prima);
      EXPECT_TRUE(testo.ends_with(" morvane: riga\n")) << testo;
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
  EXPECT_TRUE(test::read_text(file).ends_with(" morvane: due  parole\n"));
}

}  // namespace
}  // namespace qv::desktop
