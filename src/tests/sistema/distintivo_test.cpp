// The taskbar badge's picture, pixel by pixel.

#include "sistema/distintivo.hpp"

#include <gtest/gtest.h>

#include <array>

namespace qv::desktop {
namespace {

std::array<std::uint8_t, 4> pixel_at(const Bytes& immagine, int x, int y) {
  const auto i = static_cast<std::size_t>((y * kLatoDelDistintivo + x) * 4);
  return {immagine[i], immagine[i + 1], immagine[i + 2], immagine[i + 3]};
}

constexpr std::array<std::uint8_t, 4> kRosso = {211, 47, 47, 255};
constexpr std::array<std::uint8_t, 4> kBianco = {255, 255, 255, 255};
constexpr std::array<std::uint8_t, 4> kTrasparente = {0, 0, 0, 0};

TEST(Distintivo, ADiscWithTheCountAndNoneForZero) {
  EXPECT_FALSE(badge_icon(0));
  const auto uno = badge_icon(1).value();
  ASSERT_EQ(uno.size(), 4096u);
  EXPECT_EQ(pixel_at(uno, 16, 1), kRosso);
  EXPECT_EQ(pixel_at(uno, 0, 0), kTrasparente);
  EXPECT_EQ(pixel_at(uno, 31, 16), kTrasparente);  // centre 15.5 from the disc's: outside
  EXPECT_EQ(pixel_at(uno, 30, 16), kRosso);
  // "1" is rows 2, 6, 2, 2, 7 at scale 4 from (10, 6): the middle column throughout, the
  // left column in the second and last rows only.
  struct Cella {
    int colonna, riga;
    bool bianca;
  };
  for (const Cella& c : {Cella{1, 0, true}, Cella{0, 0, false}, Cella{0, 1, true}, Cella{2, 1, false},
                         Cella{1, 3, true}, Cella{0, 4, true}, Cella{2, 4, true}, Cella{2, 2, false}}) {
    for (int d = 0; d < 4; ++d) {
      EXPECT_EQ(pixel_at(uno, 10 + c.colonna * 4 + d, 6 + c.riga * 4 + d), c.bianca ? kBianco : kRosso)
          << c.colonna << "," << c.riga;
    }
  }
  EXPECT_NE(badge_icon(8), badge_icon(9));
  EXPECT_NE(badge_icon(9), badge_icon(10));
}

TEST(Distintivo, FromTenUpNineAndAPlus) {
  const auto dieci = badge_icon(10).value();
  EXPECT_EQ(dieci, badge_icon(4000).value());
  EXPECT_EQ(dieci, badge_icon(UINT32_MAX).value());
  // "9" at scale 3 from (6, 8), its top row full; "+" from (17, 8), its top row empty and its
  // middle row full; the two columns between them stay red.
  for (int x = 6; x < 15; ++x) EXPECT_EQ(pixel_at(dieci, x, 8), kBianco) << x;
  for (int x = 15; x < 17; ++x) EXPECT_EQ(pixel_at(dieci, x, 14), kRosso) << x;
  for (int x = 17; x < 26; ++x) {
    EXPECT_EQ(pixel_at(dieci, x, 8), kRosso) << x;
    EXPECT_EQ(pixel_at(dieci, x, 14), kBianco) << x;
  }
}

}  // namespace
}  // namespace qv::desktop
