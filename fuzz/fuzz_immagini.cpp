// Any file a peer sends as a picture goes through the bounded decoder: it is refused, or it
// comes out as RGB within the side asked for, never larger than its buffer says.
#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qv/client/allegati.hpp"
#include "qv/crypto/cursor.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::client;

constexpr std::uint32_t kLato = 64;

// Every pixel told apart by its position; a quarter of them half transparent.
Bytes rgba(std::uint32_t w, std::uint32_t h) {
  Bytes out(std::size_t{w} * h * 4);
  for (std::uint32_t i = 0; i < w * h; ++i) {
    out[i * 4 + 0] = static_cast<std::uint8_t>(i * 37);
    out[i * 4 + 1] = static_cast<std::uint8_t>(255 - i * 11);
    out[i * 4 + 2] = static_cast<std::uint8_t>(i * 5 + 60);
    out[i * 4 + 3] = i % 4 == 0 ? 128 : 255;
  }
  return out;
}

Bytes jpeg(std::uint32_t w, std::uint32_t h) {
  ImmagineRgb im{w, h, Bytes(std::size_t{w} * h * 3)};
  for (std::size_t i = 0; i < im.pixel.size(); ++i) im.pixel[i] = static_cast<std::uint8_t>(i * 7);
  return encode_jpeg(im, 90).value_or(Bytes{});
}

// The same JPEG with an EXIF block declaring a quarter turn.
Bytes turned(Bytes jpeg) {
  ByteWriter exif;
  exif.text("Exif").u8(0).u8(0).text("MM").u16_be(42).u32_be(8).u16_be(1);
  exif.u16_be(0x0112).u16_be(3).u32_be(1).u16_be(6).u16_be(0).u32_be(0);
  const Bytes block = exif.finish();
  ByteWriter out;
  out.u8(0xFF).u8(0xD8).u8(0xFF).u8(0xE1).u16_be(static_cast<std::uint16_t>(block.size() + 2)).bytes(block);
  out.bytes(ByteView(jpeg).subspan(2));
  return out.finish();
}

Bytes png(std::uint32_t w, std::uint32_t h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  const Bytes pixel = rgba(w, h);
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixel.data(), 0, nullptr)) return {};
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixel.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

int append_gif(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<Bytes*>(gif->UserData)->insert(static_cast<Bytes*>(gif->UserData)->end(), data, data + n);
  return n;
}

// A four-colour picture whose colour 3 is transparent.
Bytes gif(std::uint16_t w, std::uint16_t h) {
  Bytes out;
  int failure = 0;
  GifFileType* file = EGifOpen(&out, append_gif, &failure);
  if (file == nullptr) return {};
  const GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(file, true);
  const GifByteType control[4] = {1, 0, 0, 3};
  bool ok = EGifPutScreenDesc(file, w, h, 2, 0, map) != GIF_ERROR &&
            EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_ERROR &&
            EGifPutImageDesc(file, 0, 0, w, h, false, nullptr) != GIF_ERROR;
  std::vector<GifPixelType> row(w);
  for (std::uint16_t y = 0; ok && y < h; ++y) {
    for (std::uint16_t x = 0; x < w; ++x) row[x] = static_cast<GifPixelType>((x + y) % 4);
    ok = EGifPutLine(file, row.data(), w) != GIF_ERROR;
  }
  EGifCloseFile(file, &failure);
  GifFreeMapObject(map);
  return ok ? out : Bytes{};
}

Bytes webp(std::uint32_t w, std::uint32_t h, bool lossless) {
  const Bytes pixel = rgba(w, h);
  std::uint8_t* encoded = nullptr;
  const int wi = static_cast<int>(w);
  const int hi = static_cast<int>(h);
  const std::size_t size = lossless ? WebPEncodeLosslessRGBA(pixel.data(), wi, hi, wi * 4, &encoded)
                                    : WebPEncodeRGBA(pixel.data(), wi, hi, wi * 4, 80, &encoded);
  Bytes out(encoded, encoded + size);
  WebPFree(encoded);
  return out;
}

}  // namespace

// Each format small and larger than the side asked for, so that the shrinking runs too.
std::vector<Bytes> qv::fuzz::seeds() {
  return {jpeg(8, 8), turned(jpeg(16, 8)), jpeg(80, 40), png(5, 3),      png(70, 9),
          gif(6, 4),  gif(90, 3),          webp(5, 3, true), webp(66, 10, false)};
}

namespace {

// A mutated PNG chunk would stop at its CRC: each chunk's sum is written anew, up to the first
// chunk that runs past the end.
void recompute_png_crcs(std::uint8_t* data, std::size_t size) {
  constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < 8 || !std::equal(kSignature, kSignature + 8, data)) return;
  for (std::size_t at = 8; at + 12 <= size;) {
    const std::size_t length = std::size_t{data[at]} << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    if (length > size - at - 12) return;
    const auto crc = static_cast<std::uint32_t>(crc32(0, data + at + 4, static_cast<uInt>(length + 4)));
    for (int i = 0; i < 4; ++i) data[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                                unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  // One mutation in four keeps the sums it left, so that their checks are fuzzed too.
  if (seed % 4 != 0) recompute_png_crcs(data, size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto picture = decode_image_bounded({data, size}, kLato);
  if (picture && (picture->larghezza == 0 || picture->altezza == 0 || picture->larghezza > kLato ||
                  picture->altezza > kLato ||
                  picture->pixel.size() != std::size_t{picture->larghezza} * picture->altezza * 3)) {
    std::abort();
  }
  return 0;
}
