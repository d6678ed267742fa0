// Stored wallpapers read back.

#include <gtest/gtest.h>

#include "nucleo/sfondo.hpp"

namespace qv::desktop {
namespace {

// The first stored byte is the kind, 3 for a photo, and is not part of what is returned. The rest
// must begin with ff d8 and end with ff d9, the JPEG start and end markers; four bytes are enough.
TEST(Sfondo, OnlyAWholeJpegIsAPhoto) {
  const Bytes cinque{3, 0xff, 0xd8, 0x00, 0xff, 0xd9};
  const Bytes quattro{3, 0xff, 0xd8, 0xff, 0xd9};
  // Starts properly but lacks the end marker, as a photo cut off while being stored would.
  const Bytes tronca{3, 0xff, 0xd8, 0xff};
  const Bytes tinta{2, 4};
  EXPECT_EQ(wallpaper_photo_from_stored(ByteView(cinque)), (Bytes{0xff, 0xd8, 0x00, 0xff, 0xd9}));
  EXPECT_EQ(wallpaper_photo_from_stored(ByteView(quattro)), (Bytes{0xff, 0xd8, 0xff, 0xd9}));
  EXPECT_EQ(wallpaper_photo_from_stored(ByteView(tronca)), std::nullopt);
  EXPECT_EQ(wallpaper_photo_from_stored(ByteView(tinta)), std::nullopt);
  EXPECT_EQ(wallpaper_photo_from_stored(std::nullopt), std::nullopt);
}

TEST(Sfondo, KindsReadAsTheViewShowsThem) {
  using enum TipoDiSfondo;
  struct Caso {
    Bytes salvato;
    SfondoLetto atteso;
  };
  // Whatever can't be shown falls back to Trama: a tint past 5 or without its number, a photo
  // without its end, an unknown kind, no bytes at all. Nessuno is given solely for an explicit 0.
  const Caso casi[] = {
      {{0}, {Nessuno, 0}},          {{1}, {Trama, 0}},         {{2, 5}, {Tinta, 5}}, {{2, 6}, {Trama, 0}},
      {{2}, {Trama, 0}},            {{3, 0xff, 0xd8, 0xff}, {Trama, 0}},
      {{3, 0xff, 0xd8, 0xff, 0xd9}, {Foto, 0}},                {{9}, {Trama, 0}},    {{}, {Trama, 0}},
  };
  for (const auto& c : casi) EXPECT_EQ(wallpaper_from_stored(ByteView(c.salvato)), c.atteso);
  EXPECT_EQ(wallpaper_from_stored(std::nullopt), (SfondoLetto{Trama, 0}));
}

TEST(Sfondo, EncodingChecksInOrder) {
  // `n` must be at least 4, or the two markers would overlap or fall outside the buffer.
  auto jpeg = [](std::size_t n) {
    Bytes b(n, 0);
    b[0] = 0xff, b[1] = 0xd8, b[n - 2] = 0xff, b[n - 1] = 0xd9;
    return b;
  };
  // The tint number is ignored for a kind that has none.
  EXPECT_EQ(encode_wallpaper("trama", 9, std::nullopt), Bytes{1});
  EXPECT_EQ(encode_wallpaper("nessuno", std::nullopt, std::nullopt), Bytes{0});
  EXPECT_EQ(encode_wallpaper("tinta", 5, std::nullopt), (Bytes{2, 5}));
  EXPECT_EQ(encode_wallpaper("tinta", 6, std::nullopt).error(), "la tinta non c'e'");
  EXPECT_EQ(encode_wallpaper("tinta", std::nullopt, std::nullopt).error(), "la tinta non c'e'");
  EXPECT_EQ(encode_wallpaper("foto", std::nullopt, std::nullopt).error(), "manca la foto");
  // 8 MiB exactly, the largest photo accepted. Its stored form is one byte longer, because the
  // kind goes in front.
  const auto giusta = jpeg(8'388'608);
  // A whole JPEG one byte over the limit, so size is the sole ground for refusing it.
  const auto grande = jpeg(8'388'609);
  // Has the right end but the wrong start; `corta` below has the right start but ends in d8 d9.
  const Bytes png{0x89, 'P', 'N', 'G', 0xff, 0xd9};
  const Bytes corta{0xff, 0xd8, 0xd9};
  EXPECT_EQ(encode_wallpaper("foto", std::nullopt, ByteView(giusta))->size(), 8'388'609u);
  EXPECT_EQ(encode_wallpaper("foto", std::nullopt, ByteView(grande)).error(), "la foto e' troppo grande");
  EXPECT_EQ(encode_wallpaper("foto", std::nullopt, ByteView(png)).error(), "la foto non e' un JPEG intero");
  EXPECT_EQ(encode_wallpaper("foto", std::nullopt, ByteView(corta)).error(), "la foto non e' un JPEG intero");
  // Kind names are matched with their case, so the capital makes this one unknown.
  EXPECT_EQ(encode_wallpaper("Trama", std::nullopt, std::nullopt).error(), "tipo di sfondo sconosciuto");
  // What is stored reads back as what was chosen.
  EXPECT_EQ(wallpaper_from_stored(ByteView(*encode_wallpaper("tinta", 5, std::nullopt))), (SfondoLetto{TipoDiSfondo::Tinta, 5}));
}

}  // namespace
}  // namespace qv::desktop
