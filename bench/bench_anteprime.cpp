// A preview picture from a 12-megapixel photo: the whole of make_preview_jpeg (pre-scan,
// bounded decode, area downscale, encode) next to the floor of a bare decode and a quality-80
// encode of the same photo with the same library.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "qv/client/allegati.hpp"

namespace {

using namespace qv;
using namespace qv::client;

// Synthesises one JPEG in memory and times two routes over it. foto builds it on first use, and
// both benchmarks fetch it before their loops, so the synthesis is not timed. In the floor,
// bare_decode fills a full-size pixel buffer through libjpeg and encode_jpeg compresses that
// buffer again.
constexpr std::uint32_t kLarghezza = 4000;
constexpr std::uint32_t kAltezza = 3000;

// Smooth gradients with some texture, as a photo has, rather than noise.
const Bytes& foto() {
  static const Bytes jpeg = [] {
    ImmagineRgb im{kLarghezza, kAltezza, Bytes(std::size_t{kLarghezza} * kAltezza * 3)};
    for (std::uint32_t y = 0; y < kAltezza; ++y) {
      for (std::uint32_t x = 0; x < kLarghezza; ++x) {
        auto* p = &im.pixel[(std::size_t{y} * kLarghezza + x) * 3];
        // Both gradients stay within a byte: x = 3999 gives 3999 * 255 / 4000 = 254.
        p[0] = static_cast<std::uint8_t>(x * 255 / kLarghezza);
        p[1] = static_cast<std::uint8_t>(y * 255 / kAltezza);
        p[2] = static_cast<std::uint8_t>(((x / 7) ^ (y / 5)) & 0xFF);
      }
    }
    return encode_jpeg(im, 90).value();
  }();
  return jpeg;
}

// mgr must stay the first member: error_exit receives only c->err, which points at mgr, and casts
// it back to Salto to reach the jump buffer.
struct Salto {
  jpeg_error_mgr mgr;
  std::jmp_buf salto;
};

// out must already hold width * height * 3 bytes; nothing here resizes it.
bool bare_decode(const Bytes& jpeg, ImmagineRgb& out) {
  jpeg_decompress_struct cinfo{};
  Salto errore{};
  cinfo.err = jpeg_std_error(&errore.mgr);
  // libjpeg requires that error_exit not return, and its default ends the process; the jump turns
  // a fatal error into a false result.
  errore.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Salto*>(c->err)->salto, 1); };
  // Set before the first libjpeg call that can fail. cinfo starts zeroed, so destroying it is
  // valid even if creation itself failed.
  if (setjmp(errore.salto)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const std::size_t riga = std::size_t{cinfo.output_width} * 3;
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, so each pass targets the next row: row 2
    // starts at byte 24,000.
    JSAMPROW righe[1] = {out.pixel.data() + riga * cinfo.output_scanline};
    jpeg_read_scanlines(&cinfo, righe, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

void BM_AnteprimaJpeg(benchmark::State& state) {
  const Bytes& jpeg = foto();
  for (auto _ : state) {
    auto anteprima = make_preview_jpeg(jpeg);
    if (!anteprima) state.SkipWithError("la foto non si comprime");
    benchmark::DoNotOptimize(anteprima);
  }
}
BENCHMARK(BM_AnteprimaJpeg)->Unit(benchmark::kMillisecond);

void BM_DecodificaECodificaNude(benchmark::State& state) {
  const Bytes& jpeg = foto();
  // Allocated once and overwritten by each decode, which keeps the 36,000,000-byte allocation out
  // of the timing.
  ImmagineRgb im{kLarghezza, kAltezza, Bytes(std::size_t{kLarghezza} * kAltezza * 3)};
  for (auto _ : state) {
    if (!bare_decode(jpeg, im)) state.SkipWithError("la foto non si legge");
    auto codificata = encode_jpeg(im, 80);
    benchmark::DoNotOptimize(codificata);
  }
}
BENCHMARK(BM_DecodificaECodificaNude)->Unit(benchmark::kMillisecond);

}  // namespace
