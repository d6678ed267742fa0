#include "qv/client/esportazioni_interrotte.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qv/test/temporary_folder.hpp"
#include "qv/test/vectors.hpp"

namespace qv::client {
namespace {

namespace fs = std::filesystem;

void write_partial(const fs::path& path, std::string_view testo) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << testo;
}

std::string export_start(std::size_t byte) {
  return std::string(kInizioDelleEsportazioni.begin(), kInizioDelleEsportazioni.begin() + static_cast<std::ptrdiff_t>(byte));
}

// A list planted in the data folder names files anywhere: only a regular file under the name an
// export gives, beginning as an export's file does, is removed; a user's file that merely has
// ".parziale-" in its name, or the right name and other bytes, stays as it was.
TEST(EsportazioniInterrotte, OnlyAnExportsOwnPartialFileIsRemoved) {
  const std::string uuid = "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  struct Caso {
    std::string nome;
    std::string contenuto;
    bool tolto;
  };
  const std::vector<Caso> casi{
      {"x.parziale-y", export_start(16), false},
      {"relazione.parziale-finale.txt", export_start(16), false},
      {"r.parziale-" + uuid, "la relazione di chi usa il computer", false},
      {"r.parziale-" + uuid + ".txt", export_start(16), false},
      {"r.parziale-0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B", export_start(16), false},
      {"r.parziale-0f1e2d3c-4b5a-1978-8a6b-5c4d3e2f1a0b", export_start(16), false},
      {".parziale-" + uuid, export_start(16), false},
      {"a.parziale-" + uuid, export_start(16) + "il resto dell'archivio", true},
      {"b.parziale-" + uuid, export_start(5), true},
      {"c.parziale-" + uuid, "", true},
  };
  test::TemporaryFolder tmp;
  const auto dati = tmp.path / "dati", scelta = tmp.path / "scelta";
  fs::create_directories(dati);
  fs::create_directories(scelta);
  const auto diario = dati / kDiarioDelleEsportazioni;
  std::string righe;
  for (const auto& caso : casi) {
    write_partial(scelta / caso.nome, caso.contenuto);
    righe += (scelta / caso.nome).string() + "\n";
  }
  const auto fuori = tmp.path / "fuori";
  write_partial(fuori, export_start(16));
  fs::create_symlink(fuori, scelta / ("d.parziale-" + uuid));
  righe += (scelta / ("d.parziale-" + uuid)).string() + "\nrelativo.parziale-" + uuid + "\n";
  write_partial(diario, righe);

  remove_partial_exports(diario);
  for (const auto& caso : casi) {
    EXPECT_EQ(fs::exists(scelta / caso.nome), !caso.tolto) << caso.nome;
    if (!caso.tolto) {
      EXPECT_EQ(qv::test::read_text(scelta / caso.nome), caso.contenuto) << caso.nome;
    }
  }
  EXPECT_TRUE(fs::is_symlink(scelta / ("d.parziale-" + uuid)));
  EXPECT_EQ(qv::test::read_text(fuori), export_start(16));
  EXPECT_FALSE(fs::exists(diario));
}

// The list itself planted as a link, symbolic or hard, is not read through, and goes as a link.
TEST(EsportazioniInterrotte, AListThatIsALinkIsNotReadAndGoesAsALink) {
  for (const bool fisso : {false, true}) {
    SCOPED_TRACE(fisso ? "a hard link" : "a symbolic link");
    test::TemporaryFolder tmp;
    const auto parziale = tmp.path / "r.parziale-0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
    write_partial(parziale, export_start(16));
    const auto elenco = tmp.path / "elenco";
    write_partial(elenco, parziale.string() + "\n");
    const auto diario = tmp.path / kDiarioDelleEsportazioni;
    fisso ? fs::create_hard_link(elenco, diario) : fs::create_symlink(elenco, diario);
    remove_partial_exports(diario);
    EXPECT_TRUE(fs::exists(parziale));
    EXPECT_EQ(qv::test::read_text(elenco), parziale.string() + "\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(diario)));
  }
}

// An export's note goes into a list of its own: a link of either kind or a FIFO standing at the
// list's name goes as itself, and what it led to is left as it was.
TEST(EsportazioniInterrotte, ANoteGoesIntoAListOfItsOwn) {
  enum class Piantato { collegamento, collegamento_fisso, fifo };
  for (const auto& [nome, piantato] : {std::pair{"a symbolic link", Piantato::collegamento},
                                       std::pair{"a hard link", Piantato::collegamento_fisso},
                                       std::pair{"a FIFO", Piantato::fifo}}) {
    SCOPED_TRACE(nome);
    test::TemporaryFolder tmp;
    const auto elenco = tmp.path / "elenco";
    write_partial(elenco, "di chi usa il computer\n");
    const auto diario = tmp.path / kDiarioDelleEsportazioni;
    int lettore = -1;
    switch (piantato) {
      case Piantato::collegamento:
        fs::create_symlink(elenco, diario);
        break;
      case Piantato::collegamento_fisso:
        fs::create_hard_link(elenco, diario);
        break;
      // With a reader at its other end a FIFO opens and would take the line; without one a plain
      // open would wait for one.
      case Piantato::fifo:
        ASSERT_EQ(::mkfifo(diario.c_str(), 0600), 0);
        lettore = ::open(diario.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(lettore, 0);
        break;
    }
    const auto parziale = tmp.path / "r.parziale-0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
    EXPECT_FALSE(note_partial_export(diario, parziale));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(diario)));
    EXPECT_EQ(fs::hard_link_count(diario), 1u);
    EXPECT_EQ(qv::test::read_text(diario), parziale.string() + "\n");
    EXPECT_EQ(qv::test::read_text(elenco), "di chi usa il computer\n");
    if (lettore >= 0) {
      char preso = 0;
      EXPECT_EQ(::read(lettore, &preso, 1), 0);
      ::close(lettore);
    }
  }
}

}  // namespace
}  // namespace qv::client
