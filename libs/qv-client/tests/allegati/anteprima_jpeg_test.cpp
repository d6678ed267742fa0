/*
 * Checks the bounded image decoder and the JPEG preview on pictures built in memory. Noise of a
 * chosen strength is encoded as the source, the preview is made from it, and decoding the result
 * gives the size to compare. The PNG case is assembled chunk by chunk, because it needs contents
 * that an ordinary encoder would not write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <random>

#include <zlib.h>

#include "allegati/decodifica.hpp"

namespace qv::client {
namespace {

// The fixed seed repeats the same noise on each run. A larger ampiezza compresses worse, which is
// how the tests choose a light or a heavy picture; at 127 the values span 1 to 255.
ImmagineRgb rumore(std::uint32_t w, std::uint32_t h, int ampiezza) {
  std::mt19937 caso(7);
  std::uniform_int_distribution<int> d(-ampiezza, ampiezza);
  ImmagineRgb im{w, h, Bytes(std::size_t{w} * h * 3)};
  for (auto& p : im.pixel) p = static_cast<std::uint8_t>(std::clamp(128 + d(caso), 0, 255));
  return im;
}

// Inside coded pixel data an FF byte is followed by 00 or a restart marker, so the picture itself
// cannot produce a match on E1. The i + 1 bound also keeps an empty buffer from wrapping.
bool has_marker(const Bytes& jpeg, std::uint8_t marker) {
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return true;
  return false;
}

ImmagineRgb letta(const Bytes& jpeg) { return decode_image_bounded(jpeg, kLatoMassimo).value(); }

void chunk(Bytes& png, std::string_view tipo, const Bytes& dati) {
  const auto n = static_cast<std::uint32_t>(dati.size());
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(n >> shift));
  // The CRC covers the type and the data but not the length, so its start is marked after the
  // length bytes.
  const auto inizio = png.size();
  png.insert(png.end(), tipo.begin(), tipo.end());
  png.insert(png.end(), dati.begin(), dati.end());
  const auto crc = crc32(0, png.data() + inizio, static_cast<uInt>(png.size() - inizio));
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(crc >> shift));
}

Bytes deflated(const Bytes& dati) {
  // On entry n is the room available, afterwards the bytes written; the final resize cuts the
  // buffer to that.
  uLongf n = compressBound(static_cast<uLong>(dati.size()));
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, dati.data(), static_cast<uLong>(dati.size()), 9), Z_OK);
  out.resize(n);
  return out;
}

// One grey pixel behind 40 compressed text chunks that would inflate to 60 MB each.
TEST(DecodificaLimitata, CompressedTextIsPassedOverUnread) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Width 1, height 1, 8 bits per sample, colour type 2 (RGB).
  chunk(png, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
  // The keyword "k", its terminating zero, and compression method 0; the compressed text follows.
  Bytes testo = {'k', 0, 0};
  const auto bomba = deflated(Bytes(60'000'000, 0));
  testo.insert(testo.end(), bomba.begin(), bomba.end());
  for (int i = 0; i < 20; ++i) chunk(png, "zTXt", testo);
  // One row: filter type 0, then the three samples.
  chunk(png, "IDAT", deflated({0, 90, 90, 90}));
  // Repeated after the pixels, since a decoder may also read text while finishing the file.
  for (int i = 0; i < 20; ++i) chunk(png, "zTXt", testo);
  chunk(png, "IEND", {});
  auto im = decode_image_bounded(png, kLatoMassimo);
  ASSERT_TRUE(im);
  EXPECT_EQ(im->pixel, (Bytes{90, 90, 90}));
}

TEST(AnteprimaJpeg, ThePictureShrinksToAThousandAndLeavesItsMetadataBehind) {
  struct Caso {
    std::uint32_t w, h, attesa_w, attesa_h;
  };
  // The longer side is brought to 1000: 1001x700 gives 700 * 1000 / 1001 = 699.3, so 699, and
  // 300x2000 is halved. The first case already fits and keeps its size.
  for (const auto& c : std::vector<Caso>{{1000, 700, 1000, 700}, {1001, 700, 1000, 699}, {300, 2000, 150, 1000}}) {
    auto sorgente = encode_jpeg(rumore(c.w, c.h, 4), 90).value();
    // An EXIF block the preview must not carry.
    const Bytes app1 = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0x00, 0x00};
    // Two bytes in, just after the start-of-image marker. The block's length of 8 counts its own
    // two bytes and the six that follow.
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
  // A width of 720 shows that the attempts at a thousand pixels were given up, not merely encoded
  // at lower quality.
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
