// Stored wallpapers read back.

#include <gtest/gtest.h>

#include "nucleo/sfondo.hpp"

namespace qv::desktop {
namespace {

TEST(Sfondo, OnlyAWholeJpegIsAPhoto) {
  const Bytes cinque{3, 0xff, 0xd8, 0x00, 0xff, 0xd9};
  const Bytes quattro{3, 0xff, 0xd8, 0xff, 0xd9};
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
  const Caso casi[] = {
      {{0}, {Nessuno, 0}},          {{1}, {Trama, 0}},         {{2, 5}, {Tinta, 5}}, {{2, 6}, {Trama, 0}},
      {{2}, {Trama, 0}},            {{3, 0xff, 0xd8, 0xff}, {Trama, 0}},
      {{3, 0xff, 0xd8, 0xff, 0xd9}, {Foto, 0}},                {{9}, {Trama, 0}},    {{}, {Trama, 0}},
  };
  for (const auto& c : casi) EXPECT_EQ(wallpaper_from_stored(ByteView(c.salvato)), c.atteso);
  EXPECT_EQ(wallpaper_from_stored(std::nullopt), (SfondoLetto{Trama, 0}));
}

}  // namespace
}  // namespace qv::desktop
