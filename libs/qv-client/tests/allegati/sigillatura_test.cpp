#include "allegati/sigillatura.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qv/crypto/hash.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::client {
namespace {

namespace fs = std::filesystem;

// An upload reads only a regular file standing at its own name: anything else there is refused
// at once, a link without reading what it points to, a FIFO without waiting for a writer.
TEST(Sigillatura, OnlyARegularFileAtItsOwnNameIsRead) {
  const test::TemporaryFolder cartella;
  const fs::path scelto = cartella.path / "scelto.txt";
  const fs::path fuori = cartella.path / "fuori.txt";
  std::ofstream(scelto) << "scelto";
  std::ofstream(fuori) << "fuori";
  fs::create_symlink(fuori, cartella.path / "link.txt");
  ASSERT_EQ(::mkfifo((cartella.path / "coda").c_str(), 0600), 0);
  fs::create_directory(cartella.path / "cartella");
  const struct {
    const char* nome;
    fs::path percorso;
    bool letto;
  } casi[] = {
      {"a regular file", scelto, true},
      {"a link to a file", cartella.path / "link.txt", false},
      {"a FIFO", cartella.path / "coda", false},
      {"a folder", cartella.path / "cartella", false},
      {"no file", cartella.path / "nessuno.txt", false},
  };
  const SecretKey32 chiave(Key32{});
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    const UploadSource source = caso.percorso;
    const auto size = upload_source_len(source);
    ASSERT_EQ(size.has_value(), caso.letto);
    auto sorgente = SorgenteSigillata::apri(source, chiave, "a1", "scelto.txt", "text/plain", size.value_or(0));
    ASSERT_EQ(sorgente.has_value(), caso.letto);
    if (!sorgente) continue;
    for (;;) {
      auto pezzo = sorgente->prossimo();
      ASSERT_TRUE(pezzo);
      if (!*pezzo) break;
    }
    EXPECT_EQ(sorgente->digest(), crypto::sha256(as_bytes("scelto")));
  }
}

}  // namespace
}  // namespace qv::client
