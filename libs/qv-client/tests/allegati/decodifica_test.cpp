#include "allegati/decodifica.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "qv/protocol/messaggi/foto_profilo.hpp"

namespace qv::client {
namespace {

constexpr std::uint32_t kBlocco = 16;

struct Colore {
  std::uint8_t r, g, b;
};
// Six colours far apart, so that compression cannot blur one into another.
constexpr Colore kColori[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {255, 255, 0}};

// `colonne` by `righe` blocks, numbered row by row.
ImmagineRgb a_blocchi(std::uint32_t colonne, std::uint32_t righe) {
  ImmagineRgb im{colonne * kBlocco, righe * kBlocco, Bytes(std::size_t{colonne} * righe * kBlocco * kBlocco * 3)};
  for (std::uint32_t y = 0; y < im.altezza; ++y) {
    for (std::uint32_t x = 0; x < im.larghezza; ++x) {
      const Colore c = kColori[(y / kBlocco) * colonne + x / kBlocco];
      auto* p = &im.pixel[(std::size_t{y} * im.larghezza + x) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  return im;
}

// The block under each block centre, row by row; -1 where the colour is none of them.
std::vector<int> blocchi_di(const ImmagineRgb& im) {
  std::vector<int> out;
  for (std::uint32_t by = 0; by < im.altezza / kBlocco; ++by) {
    for (std::uint32_t bx = 0; bx < im.larghezza / kBlocco; ++bx) {
      const auto* p = &im.pixel[((std::size_t{by} * kBlocco + kBlocco / 2) * im.larghezza + bx * kBlocco + kBlocco / 2) * 3];
      int trovato = -1;
      for (int i = 0; i < 6; ++i) {
        const auto& c = kColori[i];
        if (std::abs(p[0] - c.r) < 48 && std::abs(p[1] - c.g) < 48 && std::abs(p[2] - c.b) < 48) trovato = i;
      }
      out.push_back(trovato);
    }
  }
  return out;
}

// An APP1 segment with one orientation entry, in either byte order.
Bytes exif(std::uint16_t orientamento, bool little) {
  const auto u16 = [&](Bytes& b, std::uint16_t v) {
    if (little) {
      b.push_back(static_cast<std::uint8_t>(v));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    } else {
      b.push_back(static_cast<std::uint8_t>(v >> 8));
      b.push_back(static_cast<std::uint8_t>(v));
    }
  };
  const auto u32 = [&](Bytes& b, std::uint32_t v) {
    if (little) {
      u16(b, static_cast<std::uint16_t>(v));
      u16(b, static_cast<std::uint16_t>(v >> 16));
    } else {
      u16(b, static_cast<std::uint16_t>(v >> 16));
      u16(b, static_cast<std::uint16_t>(v));
    }
  };
  Bytes tiff = little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
  u16(tiff, 42);
  u32(tiff, 8);
  u16(tiff, 2);
  // An entry before the orientation, which the reader must step over.
  u16(tiff, 0x010F);
  u16(tiff, 2);
  u32(tiff, 4);
  u32(tiff, 0);
  u16(tiff, 0x0112);
  u16(tiff, 3);
  u32(tiff, 1);
  u16(tiff, orientamento);
  u16(tiff, 0);
  u32(tiff, 0);
  Bytes seg{0xFF, 0xE1};
  const std::size_t lunghezza = 2 + 6 + tiff.size();
  seg.push_back(static_cast<std::uint8_t>(lunghezza >> 8));
  seg.push_back(static_cast<std::uint8_t>(lunghezza));
  for (char c : std::string_view("Exif\0\0", 6)) seg.push_back(static_cast<std::uint8_t>(c));
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  return seg;
}

Bytes con_exif(Bytes jpeg, const Bytes& segmento) {
  jpeg.insert(jpeg.begin() + 2, segmento.begin(), segmento.end());
  return jpeg;
}

TEST(Decodifica, TheExifOrientationTurnsThePictureUpright) {
  // Stored as   0 1 2
  //             3 4 5
  struct Caso {
    std::uint16_t orientamento;
    std::uint32_t larghezza, altezza;
    std::vector<int> blocchi;
  };
  const std::vector<Caso> casi = {
      {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}}, {3, 3, 2, {5, 4, 3, 2, 1, 0}},
      {4, 3, 2, {3, 4, 5, 0, 1, 2}}, {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}},
      {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}},
      // Values outside the eight leave the picture as stored.
      {0, 3, 2, {0, 1, 2, 3, 4, 5}}, {9, 3, 2, {0, 1, 2, 3, 4, 5}},
  };
  const Bytes jpeg = *encode_jpeg(a_blocchi(3, 2), 95);
  for (const bool little : {false, true}) {
    for (const auto& c : casi) {
      auto im = decode_image_bounded(con_exif(jpeg, exif(c.orientamento, little)), 1280);
      ASSERT_TRUE(im) << c.orientamento;
      EXPECT_EQ(im->larghezza, c.larghezza * kBlocco) << c.orientamento << " little=" << little;
      EXPECT_EQ(im->altezza, c.altezza * kBlocco) << c.orientamento << " little=" << little;
      EXPECT_EQ(blocchi_di(*im), c.blocchi) << c.orientamento << " little=" << little;
    }
  }
  // No EXIF at all: as stored.
  EXPECT_EQ(blocchi_di(*decode_image_bounded(jpeg, 1280)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(Decodifica, ThePictureShrinksToFitBeforeItIsTurned) {
  struct Caso {
    std::uint32_t w, h, lato;
    std::uint16_t orientamento;
    std::uint32_t attesa_w, attesa_h;
  };
  const std::vector<Caso> casi = {
      {1001, 700, 1000, 1, 1000, 699}, {1000, 700, 1000, 1, 1000, 700}, {2000, 1000, 1280, 1, 1280, 640},
      {2000, 1000, 1280, 6, 640, 1280}, {40, 30, 1280, 8, 30, 40},
  };
  for (const auto& c : casi) {
    ImmagineRgb im{c.w, c.h, Bytes(std::size_t{c.w} * c.h * 3, 128)};
    auto jpeg = con_exif(*encode_jpeg(im, 80), exif(c.orientamento, false));
    auto letto = decode_image_bounded(jpeg, c.lato);
    ASSERT_TRUE(letto);
    EXPECT_EQ(letto->larghezza, c.attesa_w) << c.w << "x" << c.h;
    EXPECT_EQ(letto->altezza, c.attesa_h) << c.w << "x" << c.h;
  }
}

TEST(Decodifica, AreaAveragingTakesTheMeanOfEachCoveredArea) {
  // One row: 0, 100, 200, 50 brought to two pixels: (0+100)/2 and (200+50)/2.
  ImmagineRgb im{4, 1, Bytes{0, 0, 0, 100, 100, 100, 200, 200, 200, 50, 50, 50}};
  EXPECT_EQ(downscale_area(im, 2, 1).pixel, (Bytes{50, 50, 50, 125, 125, 125}));
  // Three to two: each output covers one and a half inputs.
  ImmagineRgb tre{3, 1, Bytes{0, 0, 0, 90, 90, 90, 180, 180, 180}};
  EXPECT_EQ(downscale_area(tre, 2, 1).pixel, (Bytes{30, 30, 30, 150, 150, 150}));
}

// A JPEG well over the bound is shrunk in the decoder's inverse transform before it is averaged
// down: the result must stay close to the mean of the area each pixel covers in the source.
TEST(Decodifica, AJpegReducedWhileDecodingStaysTheAreaMeanOfItsSource) {
  struct Caso {
    std::uint32_t w, h, lato;
  };
  // Reductions by 8, 4 and 2, with the rest of the way a whole or a fractional step, and sides
  // that leave the reduced picture's last row and column standing for fewer pixels.
  const std::vector<Caso> casi = {{1600, 1200, 100}, {1600, 1200, 90}, {1600, 1200, 190},
                                  {1600, 1200, 400}, {1003, 701, 250}, {1003, 701, 120}};
  // Random blotches of five by five pixels, aligned with no block: detail near the size of an
  // output pixel, where any other filter, or an area shifted by a fraction, shows.
  constexpr std::uint32_t kMacchia = 5;
  std::mt19937 caso(11);
  std::uniform_int_distribution<int> d(0, 255);
  for (const auto& c : casi) {
    const std::uint32_t colonne = (c.w + kMacchia - 1) / kMacchia;
    std::vector<std::uint8_t> macchie(std::size_t{colonne} * ((c.h + kMacchia - 1) / kMacchia) * 3);
    for (auto& m : macchie) m = static_cast<std::uint8_t>(d(caso));
    ImmagineRgb sorgente{c.w, c.h, Bytes(std::size_t{c.w} * c.h * 3)};
    for (std::uint32_t y = 0; y < c.h; ++y) {
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const auto* m = &macchie[(std::size_t{y / kMacchia} * colonne + x / kMacchia) * 3];
        std::copy(m, m + 3, &sorgente.pixel[(std::size_t{y} * c.w + x) * 3]);
      }
    }
    const auto letta = decode_image_bounded(*encode_jpeg(sorgente, 95), c.lato);
    ASSERT_TRUE(letta) << c.w << "x" << c.h << " in " << c.lato;
    const auto attesa = downscale_area(sorgente, letta->larghezza, letta->altezza);
    ASSERT_EQ(letta->pixel.size(), attesa.pixel.size());
    double scarti = 0;
    for (std::size_t i = 0; i < attesa.pixel.size(); ++i) scarti += std::abs(attesa.pixel[i] - letta->pixel[i]);
    // An area a fraction of a pixel off, or a filter that samples, is tens of levels away.
    EXPECT_LT(scarti / static_cast<double>(attesa.pixel.size()), 6.0) << c.w << "x" << c.h << " in " << c.lato;
  }
}

Bytes segmento(std::uint8_t marker, Bytes payload) {
  Bytes s{0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8), static_cast<std::uint8_t>(payload.size() + 2)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

Bytes jpeg_di(std::vector<Bytes> segmenti) {
  Bytes out{0xFF, 0xD8};
  for (auto& s : segmenti) out.insert(out.end(), s.begin(), s.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

Bytes frame(std::uint16_t w, std::uint16_t h) {
  return segmento(0xC0, {8, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                         static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 1, 1, 0x11, 0});
}
Bytes scan() { return segmento(0xDA, {1, 1, 0, 0, 63, 0}); }

TEST(Decodifica, HostileFilesAreRefusedBeforeDecoding) {
  Bytes corto_zero = jpeg_di({frame(8, 8)});
  corto_zero.insert(corto_zero.end() - 2, {0xFF, 0xDA, 0x00, 0x01});
  struct Caso {
    const char* nome;
    Bytes dati;
    ImageFailure attesa;
  };
  const std::vector<Caso> casi = {
      {"bmp", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ImageFailure::Unsupported},
      {"due frame", jpeg_di({frame(8, 8), frame(8, 8), scan()}), ImageFailure::Damaged},
      {"senza perdita", jpeg_di({segmento(0xC3, {8, 0, 8, 0, 8, 1, 1, 0x11, 0}), scan()}), ImageFailure::Damaged},
      {"aritmetico", jpeg_di({segmento(0xC9, {8, 0, 8, 0, 8, 1, 1, 0x11, 0}), scan()}), ImageFailure::Damaged},
      {"scansione prima del frame", jpeg_di({scan(), frame(8, 8)}), ImageFailure::Damaged},
      {"lunghezza 1", corto_zero, ImageFailure::Damaged},
      {"senza scansioni", jpeg_di({frame(8, 8)}), ImageFailure::Damaged},
      {"campionamento 5", jpeg_di({segmento(0xC0, {8, 0, 8, 0, 8, 1, 1, 0x51, 0}), scan()}), ImageFailure::Damaged},
      {"largo 8193", jpeg_di({frame(8193, 8), scan()}), ImageFailure::OverLimits},
      {"alto 8193", jpeg_di({frame(8, 8193), scan()}), ImageFailure::OverLimits},
  };
  for (const auto& c : casi) {
    auto esito = decode_image_bounded(c.dati, 1280);
    ASSERT_FALSE(esito) << c.nome;
    EXPECT_EQ(esito.error(), c.attesa) << c.nome;
  }
}

TEST(Decodifica, ProgressiveCoefficientsCountAgainstTheMemoryLimit) {
  JpegPrescan s;
  s.larghezza = 4000;
  s.altezza = 4000;
  s.componenti = {{2, 2}, {1, 1}, {1, 1}};
  s.componenti_prima_scansione = 3;
  EXPECT_EQ(jpeg_coefficient_bytes(s), 0U);
  s.progressivo = true;
  // 250 x 250 MCUs: 4 luma blocks and one of each chroma, 128 bytes a block.
  EXPECT_EQ(jpeg_coefficient_bytes(s), 250ULL * 250 * 6 * 128);
}

TEST(Decodifica, ThePickedPictureBecomesAnUprightSquarePhoto) {
  struct Caso {
    std::uint32_t w, h;
    std::uint16_t orientamento;
    std::uint16_t lato;
  };
  for (const auto& c : std::vector<Caso>{{2000, 1000, 1, 640}, {300, 500, 1, 300}, {500, 300, 6, 300}, {3000, 3000, 1, 640}}) {
    ImmagineRgb im{c.w, c.h, Bytes(std::size_t{c.w} * c.h * 3, 90)};
    auto foto = prepare_profile_jpeg(con_exif(*encode_jpeg(im, 80), exif(c.orientamento, true)));
    ASSERT_TRUE(foto) << c.w << "x" << c.h;
    auto taglia = protocol::check_profile_photo(*foto);
    ASSERT_TRUE(taglia);
    EXPECT_EQ(taglia->width, c.lato);
    EXPECT_EQ(taglia->height, c.lato);
  }
  EXPECT_EQ(prepare_profile_jpeg(Bytes{1, 2, 3}).error().codice(), Codice::foto_non_valida);
}

}  // namespace
}  // namespace qv::client
