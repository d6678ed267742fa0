#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "qv/client/allegati/decodifica.hpp"

namespace qv::client {
namespace {

ImmagineRgb rumore(std::uint32_t w, std::uint32_t h, int ampiezza) {
  std::mt19937 caso(7);
  std::uniform_int_distribution<int> d(-ampiezza, ampiezza);
  ImmagineRgb im{w, h, Bytes(std::size_t{w} * h * 3)};
  for (auto& p : im.pixel) p = static_cast<std::uint8_t>(std::clamp(128 + d(caso), 0, 255));
  return im;
}

bool has_marker(const Bytes& jpeg, std::uint8_t marker) {
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return true;
  return false;
}

ImmagineRgb letta(const Bytes& jpeg) { return decode_image_bounded(jpeg, kLatoMassimo).value(); }

TEST(AnteprimaJpeg, ThePictureShrinksToAThousandAndLeavesItsMetadataBehind) {
  struct Caso {
    std::uint32_t w, h, attesa_w, attesa_h;
  };
  for (const auto& c : std::vector<Caso>{{1000, 700, 1000, 700}, {1001, 700, 1000, 699}, {300, 2000, 150, 1000}}) {
    auto sorgente = encode_jpeg(rumore(c.w, c.h, 4), 90).value();
    // An EXIF block the preview must not carry.
    const Bytes app1 = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0x00, 0x00};
    sorgente.insert(sorgente.begin() + 2, app1.begin(), app1.end());
    auto jpeg = make_preview_jpeg(sorgente);
    ASSERT_TRUE(jpeg) << c.w;
    EXPECT_LE(jpeg->size(), kPesoDellAnteprima);
    EXPECT_FALSE(has_marker(*jpeg, 0xE1));
    const auto im = letta(*jpeg);
    EXPECT_EQ(im.larghezza, c.attesa_w);
    EXPECT_EQ(im.altezza, c.attesa_h);
  }
  EXPECT_EQ(make_preview_jpeg(Bytes{'B', 'M', 0, 0, 0, 0}).error(), ImageFailure::Unsupported);
}

TEST(AnteprimaJpeg, AHeavyPictureTriesLowerQualitiesThenSevenHundredAndTwenty) {
  // Noise this strong weighs over 200 KiB at 80 and at 65 on a thousand pixels.
  auto jpeg = make_preview_jpeg(encode_jpeg(rumore(1000, 1000, 60), 95).value());
  ASSERT_TRUE(jpeg);
  EXPECT_LE(jpeg->size(), kPesoDellAnteprima);
  EXPECT_EQ(letta(*jpeg).larghezza, 720U);
  // Below 721 pixels the last attempt is not scaled, and may weigh more than 200 KiB.
  auto piccola = make_preview_jpeg(encode_jpeg(rumore(700, 700, 127), 95).value());
  ASSERT_TRUE(piccola);
  EXPECT_GT(piccola->size(), kPesoDellAnteprima);
  EXPECT_LE(piccola->size(), kPesoMassimoDellAnteprima);
  EXPECT_EQ(letta(*piccola).larghezza, 700U);
}

}  // namespace
}  // namespace qv::client
