// PNG, GIF and WebP through the bounded decoder, from small pictures written here by the
// formats' own encoders.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include "allegati/decodifica.hpp"

namespace qv::client {
namespace {

// RGBA, row after row.
struct Rgba {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  // Four bytes a pixel with no padding: the WebP encoders below are given w * 4 as the row stride.
  Bytes pixel;
};

// Six colours and one half-transparent red, each pixel told apart by its position.
Rgba tavolozza(std::uint32_t w, std::uint32_t h) {
  // The factors 37, 11 and 5 are odd, so a channel repeats a value only after 256 pixels. Pixel 7,
  // for example, has red 259 mod 256 = 3, green 255 - 77 = 178 and blue 35 + 60 = 95. Alpha stays
  // at 255, so dropping it loses nothing.
  Rgba out{w, h, Bytes(std::size_t{w} * h * 4)};
  for (std::uint32_t i = 0; i < w * h; ++i) {
    out.pixel[i * 4 + 0] = static_cast<std::uint8_t>(i * 37);
    out.pixel[i * 4 + 1] = static_cast<std::uint8_t>(255 - i * 11);
    out.pixel[i * 4 + 2] = static_cast<std::uint8_t>(i * 5 + 60);
    out.pixel[i * 4 + 3] = 255;
  }
  return out;
}

// Drops alpha without blending, so this is the expected picture only for opaque input.
Bytes rgb_of(const Rgba& im) {
  Bytes out;
  for (std::size_t i = 0; i < im.pixel.size(); i += 4) out.insert(out.end(), &im.pixel[i], &im.pixel[i] + 3);
  return out;
}

// ---- PNG through libpng's writer

struct Png {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  // Must agree with bit and with the packing of righe: png_di passes them on as they are.
  int tipo = PNG_COLOR_TYPE_RGB;
  int bit = 8;
  // Packed rows, as the colour type and depth lay them out.
  Bytes righe;
  bool interlacciato = false;
  std::vector<png_color> colori;
  // Alpha by palette entry, from the first on; entries past the end count as opaque.
  Bytes trasparenze;
  Bytes exif;
};

// libpng hands the file over in pieces, in order; the Bytes to extend is the pointer given to
// png_set_write_fn.
void append_png(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Writes p into memory. Palette, transparency and EXIF have to be set before png_write_info, which
// emits them ahead of the pixels.
Bytes png_di(const Png& p) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, and setjmp then returns non-zero: the writer is
  // freed, the test marked as failed and an empty file returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "PNG non scritto";
    return {};
  }
  png_set_write_fn(png, &out, append_png, nullptr);
  png_set_IHDR(png, info, p.w, p.h, p.bit, p.tipo, p.interlacciato ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!p.colori.empty()) png_set_PLTE(png, info, p.colori.data(), static_cast<int>(p.colori.size()));
  if (!p.trasparenze.empty()) {
    png_set_tRNS(png, info, p.trasparenze.data(), static_cast<int>(p.trasparenze.size()), nullptr);
  }
  if (!p.exif.empty()) png_set_eXIf_1(png, info, static_cast<png_uint_32>(p.exif.size()), const_cast<png_bytep>(p.exif.data()));
  png_write_info(png, info);
  // The row length comes from the data, not from type and depth, so righe has to hold p.h rows of
  // equal length. The two-bit palette picture below has 6 bytes for 3 rows, hence 2 a row.
  const std::size_t riga = p.righe.size() / p.h;
  std::vector<png_bytep> righe(p.h);
  for (std::uint32_t y = 0; y < p.h; ++y) righe[y] = const_cast<png_bytep>(&p.righe[riga * y]);
  // Rows are given whole, top to bottom, even for an interlaced file; libpng picks the pixels of
  // the seven Adam7 passes out of them.
  if (p.interlacciato) (void)png_set_interlace_handling(png);
  png_write_image(png, righe.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Png png_rgba(const Rgba& im) { return Png{im.w, im.h, PNG_COLOR_TYPE_RGBA, 8, im.pixel, false, {}, {}, {}}; }
Png png_rgb(const Rgba& im) { return Png{im.w, im.h, PNG_COLOR_TYPE_RGB, 8, rgb_of(im), false, {}, {}, {}}; }

// ---- GIF through giflib's writer

struct Fotogramma {
  std::uint16_t x = 0, y = 0, w = 0, h = 0;
  bool interlacciato = false;
  // Row after row, top to bottom.
  Bytes indici;
  // When set, a graphic control extension goes ahead of the frame and names this index as
  // transparent.
  std::optional<std::uint8_t> trasparente;
};

// Returns the number of bytes taken, since giflib treats a smaller count as a failed write.
int append_gif(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// The order in which a GIF stores the rows of an interlaced frame, in four passes. Five rows give
// 0, then 4, then 2, then 1 and 3.
std::vector<std::uint32_t> interlaced_rows(std::uint32_t h) {
  std::vector<std::uint32_t> out;
  for (auto [inizio, passo] : {std::pair{0U, 8U}, {4U, 8U}, {2U, 4U}, {1U, 2U}}) {
    for (std::uint32_t y = inizio; y < h; y += passo) out.push_back(y);
  }
  return out;
}

Bytes gif_di(std::uint16_t sw, std::uint16_t sh, const std::vector<GifColorType>& colori,
             const std::vector<Fotogramma>& fotogrammi) {
  Bytes out;
  int errore = 0;
  GifFileType* gif = EGifOpen(&out, append_gif, &errore);
  EGifSetGifVersion(gif, true);
  // giflib makes a map only for a power-of-two number of colours; the eight of otto_colori meet
  // that.
  ColorMapObject* mappa = GifMakeMapObject(static_cast<int>(colori.size()), colori.data());
  EXPECT_NE(EGifPutScreenDesc(gif, sw, sh, 8, 0, mappa), GIF_ERROR);
  for (const auto& f : fotogrammi) {
    if (f.trasparente) {
      // The low bit of the first byte says that the last byte is a transparent index; the two
      // between are a delay of zero. The extension applies to the image after it, so it is written
      // before the descriptor.
      const GifByteType gce[4] = {1, 0, 0, *f.trasparente};
      EXPECT_NE(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce), GIF_ERROR);
    }
    EXPECT_NE(EGifPutImageDesc(gif, f.x, f.y, f.w, f.h, f.interlacciato, nullptr), GIF_ERROR);
    std::vector<std::uint32_t> ordine;
    // giflib writes lines in the order they arrive, and the interlace flag does not reorder them.
    // The rows are therefore fed in stored order, while indici stays top to bottom.
    if (f.interlacciato) {
      ordine = interlaced_rows(f.h);
    } else {
      for (std::uint32_t y = 0; y < f.h; ++y) ordine.push_back(y);
    }
    for (auto y : ordine) {
      Bytes riga(&f.indici[std::size_t{y} * f.w], &f.indici[std::size_t{y} * f.w] + f.w);
      EXPECT_NE(EGifPutLine(gif, riga.data(), f.w), GIF_ERROR);
    }
  }
  // Closing writes the trailer and frees the writer with its own copy of the map; mappa still has
  // to be freed here.
  EGifCloseFile(gif, &errore);
  GifFreeMapObject(mappa);
  return out;
}

// Eight colours: the first six of the picture, then black and white.
std::vector<GifColorType> otto_colori() {
  return {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {200, 100, 50}, {255, 255, 0}, {0, 0, 0}, {255, 255, 255}};
}

// Looks the indices up in otto_colori, so they must stay within 0 to 7.
Bytes gif_rgb(const Bytes& indici) {
  const auto c = otto_colori();
  Bytes out;
  for (auto i : indici) out.insert(out.end(), {c[i].Red, c[i].Green, c[i].Blue});
  return out;
}

// ---- WebP through libwebp's encoders

Bytes webp_lossless(const Rgba& im) {
  // libwebp allocates this buffer, hence WebPFree. Its lossless default may change the colour
  // under fully transparent pixels, which does not matter where they end up white.
  std::uint8_t* dati = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(im.pixel.data(), static_cast<int>(im.w), static_cast<int>(im.h),
                                               static_cast<int>(im.w * 4), &dati);
  Bytes out(dati, dati + n);
  WebPFree(dati);
  return out;
}

Bytes webp_con_exif(const Bytes& webp, const Bytes& exif) {
  const WebPData immagine{webp.data(), webp.size()};
  WebPMux* mux = WebPMuxCreate(&immagine, 1);
  const WebPData blocco{exif.data(), exif.size()};
  EXPECT_EQ(WebPMuxSetChunk(mux, "EXIF", &blocco, 1), WEBP_MUX_OK);
  WebPData uscita{};
  EXPECT_EQ(WebPMuxAssemble(mux, &uscita), WEBP_MUX_OK);
  // The assembled file belongs to uscita, so its bytes are copied out before WebPDataClear frees
  // them.
  Bytes out(uscita.bytes, uscita.bytes + uscita.size);
  WebPDataClear(&uscita);
  WebPMuxDelete(mux);
  return out;
}

// Needs at least one frame, and the others must have the size of the first, which sets the canvas.
Bytes webp_animata(const std::vector<Rgba>& fotogrammi) {
  WebPAnimEncoderOptions opzioni;
  WebPAnimEncoderOptionsInit(&opzioni);
  const auto w = static_cast<int>(fotogrammi[0].w);
  const auto h = static_cast<int>(fotogrammi[0].h);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &opzioni);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int t = 0;
  for (const auto& f : fotogrammi) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    // Lossless coding works on ARGB samples, so the import must fill those rather than YUV planes.
    pic.use_argb = 1;
    pic.width = w;
    pic.height = h;
    WebPPictureImportRGBA(&pic, f.pixel.data(), w * 4);
    EXPECT_TRUE(WebPAnimEncoderAdd(enc, &pic, t, &config));
    WebPPictureFree(&pic);
    t += 100;
  }
  // A null frame closes the sequence; its time is the end of the last frame, 200 ms for two
  // frames.
  WebPAnimEncoderAdd(enc, nullptr, t, nullptr);
  WebPData uscita{};
  EXPECT_TRUE(WebPAnimEncoderAssemble(enc, &uscita));
  Bytes out(uscita.bytes, uscita.bytes + uscita.size);
  WebPDataClear(&uscita);
  WebPAnimEncoderDelete(enc);
  return out;
}

// ---- EXIF: a TIFF block with one orientation entry, big-endian

Bytes tiff_orientato(std::uint16_t o, bool prefisso) {
  Bytes out;
  if (prefisso) out = {'E', 'x', 'i', 'f', 0, 0};
  // The header points to a directory at offset 8 with one entry: tag 0x0112, type 3 for a 16-bit
  // value, count 1. The value fills the first two bytes of its four-byte field, and a zero offset
  // ends the list of directories.
  const Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                      static_cast<std::uint8_t>(o >> 8), static_cast<std::uint8_t>(o), 0, 0, 0, 0, 0, 0};
  out.insert(out.end(), tiff.begin(), tiff.end());
  return out;
}

// A failed decode marks the test and gives an empty picture, so the caller's comparisons fail too
// instead of reading a missing value. The pictures passed here are far smaller than 1280, so none
// is scaled.
ImmagineRgb decoded(const Bytes& file) {
  auto im = decode_image_bounded(file, 1280);
  EXPECT_TRUE(im) << (im ? 0 : static_cast<int>(im.error()));
  return im ? *im : ImmagineRgb{};
}

TEST(DecodificaFormati, LosslessPicturesComeBackPixelForPixel) {
  const Rgba im = tavolozza(5, 3);
  const Bytes rgb = rgb_of(im);
  Png grigio{5, 3, PNG_COLOR_TYPE_GRAY, 8, Bytes{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 255}, false, {}, {}, {}};
  Bytes grigio_rgb;
  for (auto v : grigio.righe) grigio_rgb.insert(grigio_rgb.end(), {v, v, v});
  // 16 bits a sample: each value repeated in both bytes scales back to itself.
  Png sedici{5, 3, PNG_COLOR_TYPE_RGB, 16, {}, false, {}, {}, {}};
  for (auto v : rgb) sedici.righe.insert(sedici.righe.end(), {v, v});
  // 11 x 9 goes past one 8 x 8 Adam7 tile both ways, so partial tiles are covered. Its righe are
  // plain rows and serve as the expected picture too.
  Png interlacciato = png_rgb(tavolozza(11, 9));
  interlacciato.interlacciato = true;
  // Two bits an index, four indices a byte: rows of 5 pixels take 2 bytes.
  Png indicizzato{5, 3, PNG_COLOR_TYPE_PALETTE, 2, Bytes{0x1B, 0x00, 0xE4, 0x40, 0x55, 0x80},
                  false, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}}, {}, {}};
  const Bytes indicizzato_rgb = [] {
    // The packed rows unfolded, high bits first: 0x1B is 00 01 10 11, so 0, 1, 2, 3, and the top
    // two bits of 0x00 give the fifth pixel, 0. The rest of that byte is padding.
    const std::uint8_t indici[] = {0, 1, 2, 3, 0, 3, 2, 1, 0, 1, 1, 1, 1, 1, 2};
    const png_color c[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    Bytes out;
    for (auto i : indici) out.insert(out.end(), {c[i].red, c[i].green, c[i].blue});
    return out;
  }();
  // Eight values cycling over rows of seven: the rows start with 0, 7, 6, 5 and 4, so an
  // interlaced row put in the wrong place shows.
  const Bytes indici_gif = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6,  //
                            7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2};
  struct Caso {
    const char* nome;
    Bytes file;
    std::uint32_t w, h;
    Bytes attesi;
  };
  const std::vector<Caso> casi = {
      {"png rgb", png_di(png_rgb(im)), 5, 3, rgb},
      {"png rgba opaque", png_di(png_rgba(im)), 5, 3, rgb},
      {"png grey", png_di(grigio), 5, 3, grigio_rgb},
      {"png 16 bit", png_di(sedici), 5, 3, rgb},
      {"png interlaced", png_di(interlacciato), 11, 9, interlacciato.righe},
      {"png palette", png_di(indicizzato), 5, 3, indicizzato_rgb},
      {"gif", gif_di(7, 5, otto_colori(), {{0, 0, 7, 5, false, indici_gif, std::nullopt}}), 7, 5, gif_rgb(indici_gif)},
      {"gif interlaced", gif_di(7, 5, otto_colori(), {{0, 0, 7, 5, true, indici_gif, std::nullopt}}), 7, 5, gif_rgb(indici_gif)},
      {"webp lossless", webp_lossless(im), 5, 3, rgb},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const auto got = decoded(c.file);
    EXPECT_EQ(got.larghezza, c.w);
    EXPECT_EQ(got.altezza, c.h);
    EXPECT_EQ(got.pixel, c.attesi);
  }
}

TEST(DecodificaFormati, TransparencyIsLaidOntoWhite) {
  Rgba im{3, 1, Bytes{255, 0, 0, 128, 10, 20, 30, 0, 10, 20, 30, 255}};
  // Alpha 128 over red gives 128 + 127 = 255 in red and 0 + 127 = 127 in the others; alpha 0 gives
  // white whatever the colour, and alpha 255 the colour itself.
  const Bytes attesi = {255, 127, 127, 255, 255, 255, 10, 20, 30};
  // A palette whose first entry is half transparent and second fully so.
  Png indicizzato{3, 1, PNG_COLOR_TYPE_PALETTE, 8, Bytes{0, 1, 2}, false, {{255, 0, 0}, {10, 20, 30}, {10, 20, 30}}, Bytes{128, 0}, {}};
  Png grigio_alfa{2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, Bytes{200, 0, 100, 255}, false, {}, {}, {}};
  // A 2 x 2 frame at (1, 1) of a 3 x 3 screen, its index 7 transparent: the rest is white.
  const Bytes gif = gif_di(3, 3, otto_colori(), {{1, 1, 2, 2, false, Bytes{0, 7, 7, 1}, std::uint8_t{7}}});
  const Bytes w = {255, 255, 255};
  Bytes gif_attesi;
  // The first row and first column lie outside the frame. Inside it index 0 is red, index 1 is
  // green, and the two 7s let white through.
  for (const auto& p : {w, w, w, w, Bytes{255, 0, 0}, w, w, w, Bytes{0, 255, 0}}) gif_attesi.insert(gif_attesi.end(), p.begin(), p.end());
  struct Caso {
    const char* nome;
    Bytes file;
    Bytes attesi;
  };
  const std::vector<Caso> casi = {
      {"png rgba", png_di(png_rgba(im)), attesi},
      {"png palette with transparency", png_di(indicizzato), attesi},
      {"png grey with alpha", png_di(grigio_alfa), Bytes{255, 255, 255, 100, 100, 100}},
      {"webp lossless", webp_lossless(im), attesi},
      {"gif", gif, gif_attesi},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(decoded(c.file).pixel, c.attesi);
  }
}

TEST(DecodificaFormati, TheDeclaredOrientationTurnsThePicture) {
  // 3 x 2, turned a quarter clockwise: 2 x 3, the first column of the stored picture read upwards.
  const Rgba im = tavolozza(3, 2);
  const Bytes rgb = rgb_of(im);
  const auto px = [&](int i) { return Bytes(&rgb[i * 3], &rgb[i * 3] + 3); };
  Bytes girato;
  // Stored as 0 1 2 over 3 4 5, the picture turns into the rows 3 0, 4 1 and 5 2.
  for (int i : {3, 0, 4, 1, 5, 2}) {
    const auto p = px(i);
    girato.insert(girato.end(), p.begin(), p.end());
  }
  Png con_exif = png_rgb(im);
  con_exif.exif = tiff_orientato(6, false);
  struct Caso {
    const char* nome;
    Bytes file;
  };
  const std::vector<Caso> casi = {
      {"png", png_di(con_exif)},
      {"webp", webp_con_exif(webp_lossless(im), tiff_orientato(6, false))},
      {"webp with the Exif prefix", webp_con_exif(webp_lossless(im), tiff_orientato(6, true))},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const auto got = decoded(c.file);
    EXPECT_EQ(got.larghezza, 2U);
    EXPECT_EQ(got.altezza, 3U);
    EXPECT_EQ(got.pixel, girato);
  }
}

TEST(DecodificaFormati, AnAnimationGivesItsFirstFrame) {
  Rgba primo = tavolozza(4, 4);
  Rgba secondo = tavolozza(4, 4);
  // Inverting red makes every pixel differ from the first frame, so neither the second frame nor a
  // mix can pass.
  for (std::size_t i = 0; i < secondo.pixel.size(); i += 4) secondo.pixel[i] ^= 0xFF;
  EXPECT_EQ(decoded(webp_animata({primo, secondo})).pixel, rgb_of(primo));
  const Bytes a(16, 2);
  const Bytes b(16, 5);
  EXPECT_EQ(decoded(gif_di(4, 4, otto_colori(), {{0, 0, 4, 4, false, a, std::nullopt}, {0, 0, 4, 4, false, b, std::nullopt}})).pixel,
            gif_rgb(a));
}

TEST(DecodificaFormati, LargePicturesShrinkToTheBound) {
  const auto im = decode_image_bounded(png_di(png_rgb(tavolozza(40, 10))), 20);
  ASSERT_TRUE(im);
  EXPECT_EQ(im->larghezza, 20U);
  EXPECT_EQ(im->altezza, 5U);
}

// The same file with another width in its header, and the header's checksum made to match.
Bytes png_largo(Bytes png, std::uint32_t w) {
  // The width is a big-endian number at offset 16, after the 8-byte signature and the header
  // chunk's length and type.
  for (int i = 0; i < 4; ++i) png[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
  // The checksum covers the 4-byte type and 13 bytes of data from offset 12, and is stored right
  // after them at 29. Left stale, it would make the file Damaged before its width counted.
  const auto crc = static_cast<std::uint32_t>(crc32(0, &png[12], 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

TEST(DecodificaFormati, SidesAndMemoryBeyondTheLimitsAreRefusedBeforeDecoding) {
  // One bit an index: 8192 x 2731 is a small file that would take more than 64 MiB as RGB.
  const auto palette_larga = [](std::uint32_t h) {
    // A row is 8192 / 8 = 1024 bytes. As RGB, 2731 rows take 67,117,056 bytes, just over the
    // 67,108,864 of 64 MiB, while 2730 would fit. The width of 8192 is itself within the side
    // limit.
    return png_di(Png{8192, h, PNG_COLOR_TYPE_PALETTE, 1, Bytes(std::size_t{1024} * h, 0), false, {{1, 2, 3}, {4, 5, 6}}, {}, {}});
  };
  const auto riga = [](std::uint32_t w) { return Rgba{w, 1, Bytes(std::size_t{w} * 4, 255)}; };
  struct Caso {
    const char* nome;
    Bytes file;
  };
  // The GIF frames are a single pixel, so those refusals come from the declared screen. 4096 x
  // 2049 is refused and 4096 x 2048, below, accepted, although both would be well under 64 MiB at
  // three bytes a pixel.
  const std::vector<Caso> casi = {
      {"png 8193 wide", png_di(png_rgb(riga(8193)))},
      {"png declaring the largest width it can", png_largo(png_di(png_rgb(riga(4))), 0x7FFFFFFF)},
      {"png 8193 high", png_di(Png{1, 8193, PNG_COLOR_TYPE_GRAY, 8, Bytes(8193, 7), false, {}, {}, {}})},
      {"png over 64 MiB", palette_larga(2731)},
      {"gif screen 8193 wide", gif_di(8193, 1, otto_colori(), {{0, 0, 1, 1, false, Bytes{1}, std::nullopt}})},
      {"gif screen over 64 MiB", gif_di(4096, 2049, otto_colori(), {{0, 0, 1, 1, false, Bytes{1}, std::nullopt}})},
      {"webp 8193 wide", webp_lossless(riga(8193))},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto esito = decode_image_bounded(c.file, 1280);
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error(), ImageFailure::OverLimits);
  }
  // Exactly at the limit the screen goes on.
  EXPECT_TRUE(decode_image_bounded(gif_di(4096, 2048, otto_colori(), {{0, 0, 1, 1, false, Bytes{1}, std::nullopt}}), 64));
}

// n must not exceed the size, or resize would pad with zeros instead of cutting.
Bytes cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}
Bytes flipped(Bytes b, std::size_t at) {
  b[at] ^= 0x5A;
  return b;
}

TEST(DecodificaFormati, DamagedFilesAreErrorsNeverCrashes) {
  const Bytes png = png_di(png_rgb(tavolozza(16, 16)));
  const Bytes gif = gif_di(16, 16, otto_colori(), {{0, 0, 16, 16, false, Bytes(256, 3), std::nullopt}});
  const Bytes webp = webp_lossless(tavolozza(16, 16));
  // A frame with no colour table of its own on a screen that has none either.
  Bytes senza_colori = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x00, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
  // A frame that lies outside no screen but has zero width.
  Bytes largo_zero = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                      0x2C, 0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
  struct Caso {
    const char* nome;
    Bytes file;
  };
  // Offsets follow the formats. A PNG ends with a 12-byte end chunk, so cutting 20 bytes also
  // takes the data's checksum and 4 bytes of data. A GIF has 13 bytes before its colour table of 8
  // * 3. In this WebP the compressed data starts at 25, and byte 5 belongs to the RIFF size.
  const std::vector<Caso> casi = {
      {"png signature only", cut(png, 8)},
      {"png cut in its header", cut(png, 20)},
      {"png cut in its data", cut(png, png.size() - 20)},
      {"png header checksum", flipped(png, 29)},
      {"png header width", flipped(png, 18)},
      {"png data", flipped(png, png.size() - 30)},
      {"gif header only", cut(gif, 13)},
      {"gif cut in its data", cut(gif, gif.size() - 10)},
      {"gif without its frame", cut(gif, 13 + 8 * 3)},
      {"gif without colours", senza_colori},
      {"gif frame of zero width", largo_zero},
      {"webp header only", cut(webp, 12)},
      {"webp cut", cut(webp, webp.size() - 5)},
      {"webp data", flipped(webp, 25)},
      {"webp size in its header", flipped(webp, 5)},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto esito = decode_image_bounded(c.file, 1280);
    ASSERT_FALSE(esito);
    // The flipped PNG width must give Damaged, not OverLimits: its checksum no longer matches, so
    // the width is not to be believed.
    EXPECT_EQ(esito.error(), ImageFailure::Damaged);
  }
}

}  // namespace
}  // namespace qv::client
