/*
 * Checks how a decoded picture becomes a profile photo, from resampling to the encoded result. The
 * resampler is compared sample by sample with a Python script run as a child process. The centre
 * crop is compared with the source pixels it should come from, and the whole conversion is judged
 * by its byte size and its side. The pictures are computed from their coordinates, so a failure
 * repeats with the same input on the next run.
 */
#include "allegati/foto_profilo.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "prova_client.hpp"
#include "qv/protocol/messaggi/foto_profilo.hpp"

namespace qv::client {
namespace {

// A second Lanczos-3 resampler that shares no code with ours, in double precision, with the same
// two passes: a fault in our weights or rounding shows as a difference.
constexpr std::string_view kLanczos3Py = R"PY(
import math, sys
def sinc(x):
    return 1.0 if x == 0 else math.sin(math.pi * x) / (math.pi * x)
def w(x):
    return sinc(x) * sinc(x / 3) if abs(x) < 3 else 0.0
def weights(n_in, n_out):
    ratio = n_in / n_out
    scale = max(ratio, 1.0)
    out = []
    for i in range(n_out):
        c = (i + 0.5) * ratio
        js = [j for j in range(math.floor(c - 3 * scale), math.ceil(c + 3 * scale) + 1) if 0 <= j < n_in]
        ws = [w((j + 0.5 - c) / scale) for j in js]
        s = sum(ws)
        out.append([(j, x / s) for j, x in zip(js, ws)])
    return out
wi, hi, wo, ho = map(int, sys.argv[1:5])
px = sys.stdin.buffer.read()
vert = weights(hi, ho)
hor = weights(wi, wo)
mid = [[sum(k * px[(j * wi + x) * 3 + c] for j, k in vert[y]) for x in range(wi) for c in range(3)] for y in range(ho)]
res = bytearray()
for y in range(ho):
    for x in range(wo):
        for c in range(3):
            v = sum(k * mid[y][j * 3 + c] for j, k in hor[x])
            res.append(max(0, min(255, int(math.floor(v + 0.5)))))
sys.stdout.buffer.write(res)
)PY";

// Harsh test pattern: red climbs by 37 per column and wraps at 256, green is either 0 or 255, and
// blue grows with the square of x. Jumps this sharp make a Lanczos filter overshoot the 0 to 255
// range, so clamping is exercised along with the weights.
ImmagineRgb motivo(std::uint32_t w, std::uint32_t h) {
  ImmagineRgb im{w, h, Bytes(std::size_t{w} * h * 3)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &im.pixel[(std::size_t{y} * w + x) * 3];
      p[0] = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
      p[1] = static_cast<std::uint8_t>(((x / 3 + y / 2) % 2) * 255);
      p[2] = static_cast<std::uint8_t>((x * x + y * 7) % 251);
    }
  }
  return im;
}

// Smooth shading with a few hard edges, as a photograph has.
ImmagineRgb fotografia(std::uint32_t w, std::uint32_t h) {
  ImmagineRgb im{w, h, Bytes(std::size_t{w} * h * 3)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &im.pixel[(std::size_t{y} * w + x) * 3];
      // Dividing by 2.0 keeps the subtraction in floating point; in unsigned arithmetic the
      // columns left of the centre would wrap to huge values. For 1280x640 the disc has its centre
      // at (640, 320) and a radius of 160.
      const bool disco = (x - w / 2.0) * (x - w / 2.0) + (y - h / 2.0) * (y - h / 2.0) < (h / 4.0) * (h / 4.0);
      p[0] = static_cast<std::uint8_t>(255 * x / w);
      p[1] = static_cast<std::uint8_t>(disco ? 220 : 255 * y / h);
      p[2] = static_cast<std::uint8_t>(disco ? 30 : 128);
    }
  }
  return im;
}

// Runs the script through the shell, with raw RGB on standard input and output, and reads back
// what it wrote. A failed run is recorded here without stopping; the caller's size check then
// stops on the missing samples.
Bytes python_lanczos3(const ImmagineRgb& im, std::uint32_t w, std::uint32_t h) {
  test::TemporaryFolder tmp;
  const auto script = tmp.path / "lanczos3.py";
  const auto dentro = tmp.path / "dentro.rgb";
  const auto fuori = tmp.path / "fuori.rgb";
  // Both output streams are temporaries, closed at the end of their statement, so the script and
  // the pixels are fully written before the child process opens them.
  std::ofstream(script) << kLanczos3Py;
  std::ofstream(dentro, std::ios::binary).write(reinterpret_cast<const char*>(im.pixel.data()),
                                                static_cast<std::streamsize>(im.pixel.size()));
  const std::string comando = "/usr/bin/python3 " + script.string() + " " + std::to_string(im.larghezza) + " " +
                              std::to_string(im.altezza) + " " + std::to_string(w) + " " + std::to_string(h) + " < " +
                              dentro.string() + " > " + fuori.string();
  EXPECT_EQ(std::system(comando.c_str()), 0);
  std::ifstream letto(fuori, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(letto), {});
}

TEST(FotoProfilo, TheResamplerMatchesAnIndependentLanczos3) {
  // The cases cover uneven shrinking, a square, one side left unchanged (9 to 9) and enlarging. In
  // the last one the script's filter scale stays at 1 instead of following the ratio.
  const struct {
    std::uint32_t wi, hi, wo, ho;
  } casi[] = {{37, 29, 11, 8}, {20, 20, 7, 7}, {9, 12, 9, 5}, {6, 6, 10, 10}};
  for (const auto& c : casi) {
    SCOPED_TRACE(testing::Message() << c.wi << "x" << c.hi << " -> " << c.wo << "x" << c.ho);
    const auto im = motivo(c.wi, c.hi);
    const auto nostro = resize_lanczos3(im, c.wo, c.ho);
    const auto atteso = python_lanczos3(im, c.wo, c.ho);
    ASSERT_EQ(nostro.pixel.size(), atteso.size());
    for (std::size_t i = 0; i < atteso.size(); ++i) {
      // Widening to int lets the difference go negative. One step of tolerance allows for a value
      // near a half that the two precisions round to different sides.
      ASSERT_LE(std::abs(int{nostro.pixel[i]} - int{atteso[i]}), 1) << "sample " << i;
    }
  }
}

TEST(FotoProfilo, TheCentredSquareIsCutFromTheMiddle) {
  const auto im = motivo(7, 3);
  const auto q = centre_square(im);
  ASSERT_EQ(q.larghezza, 3u);
  ASSERT_EQ(q.altezza, 3u);
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 3; ++x) {
      // The margin on the left is (7 - 3) / 2 = 2, so columns 2, 3 and 4 are expected. Red alone
      // is enough: neighbouring columns differ by 37, and a crop shifted by one would show.
      EXPECT_EQ(q.pixel[(y * 3 + x) * 3], im.pixel[(y * 7 + x + 2) * 3]);
    }
  }
}

TEST(FotoProfilo, FixedPicturesGivePhotosWithinTheLimit) {
  // The expected side is the shorter one, capped at 640: 1280x640 and 1280x1280 give 640, 300x200
  // gives 200, and a single pixel stays 1.
  const struct {
    std::uint32_t w, h;
    std::uint16_t lato;
  } casi[] = {{1280, 640, 640}, {1280, 1280, 640}, {300, 200, 200}, {1, 1, 1}};
  for (const auto& c : casi) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    auto foto = profile_photo_from_pixels(fotografia(c.w, c.h));
    ASSERT_TRUE(foto) << error_text(foto.error());
    EXPECT_LE(foto->size(), protocol::kMaxPhotoBytes);
    // The sides are read back from the encoded bytes, so this checks the finished photo and not
    // the picture that went into the encoder.
    const auto dimensioni = protocol::check_profile_photo(*foto);
    ASSERT_TRUE(dimensioni);
    EXPECT_EQ(dimensioni->width, c.lato);
    EXPECT_EQ(dimensioni->height, c.lato);
  }
}

TEST(FotoProfilo, AnEmptyPictureIsRefused) {
  // An image with zero sides and no pixels must come back as an error instead of reaching the
  // resampler.
  const auto foto = profile_photo_from_pixels({});
  ASSERT_FALSE(foto);
  EXPECT_EQ(error_code(foto.error()), "foto_non_valida");
}

}  // namespace
}  // namespace qv::client
