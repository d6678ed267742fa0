// The picture file chosen for a group: only a plain file of 1 byte to 30 MiB is read, and
// only a picture becomes the JPEG that goes to the members.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "comandi/png_di_prova.hpp"
#include "media/immagine_del_gruppo.hpp"
#include "strumenti.hpp"

namespace qv::desktop::test {
namespace {

namespace fs = std::filesystem;

TEST(ImmagineDelGruppoDaFile, WhatIsReadAndWhatIsRefused) {
  Cartella cartella;
  const auto dove = [&](std::string_view nome) { return cartella.path() / nome; };
  write_file(dove("foto.png"), small_png());
  write_file(dove("vuoto.png"), {});
  write_file(dove("nota.txt"), as_bytes(std::string_view("non una foto")));
  write_file(dove("limite.png"), {});
  fs::resize_file(dove("limite.png"), kImmagineDelGruppoMassima);
  write_file(dove("oltre.png"), {});
  fs::resize_file(dove("oltre.png"), kImmagineDelGruppoMassima + 1);
  fs::create_directory(dove("cartella.png"));
  fs::create_symlink(dove("foto.png"), dove("collegamento.png"));
  ASSERT_EQ(::mkfifo(dove("tubo.png").c_str(), 0600), 0);

  const struct {
    std::string nome;
    std::optional<ImmagineNonLetta> rifiuto;  // none: a JPEG
  } casi[] = {
      {"foto.png", std::nullopt},
      // Read whole at the limit, then found to be no picture; one byte more is not read.
      {"limite.png", ImmagineNonLetta::NonImmagine},
      {"nota.txt", ImmagineNonLetta::NonImmagine},
      {"oltre.png", ImmagineNonLetta::Illeggibile},
      {"vuoto.png", ImmagineNonLetta::Illeggibile},
      {"manca.png", ImmagineNonLetta::Illeggibile},
      {"cartella.png", ImmagineNonLetta::Illeggibile},
      {"collegamento.png", ImmagineNonLetta::Illeggibile},
      {"tubo.png", ImmagineNonLetta::Illeggibile},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const auto letta = read_group_image_file(dove(c.nome));
    if (!c.rifiuto) {
      ASSERT_TRUE(letta);
      ASSERT_GE(letta->size(), 3u);
      EXPECT_EQ((*letta)[0], 0xFF);
      EXPECT_EQ((*letta)[1], 0xD8);
    } else {
      ASSERT_FALSE(letta);
      EXPECT_EQ(letta.error(), *c.rifiuto);
    }
  }
}

}  // namespace
}  // namespace qv::desktop::test
