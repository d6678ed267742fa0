/*
 * Decodes PNG, GIF and WebP bytes into 8-bit RGB pictures, returning beside each the orientation
 * its EXIF data declares, without applying it. Each decoder reads the sizes first, refuses sides
 * or buffers past the fixed limits, and only then allocates and decodes. Transparency ends up as
 * white: PNG pictures with alpha and the RGBA canvases of GIF and WebP go through the same
 * flattening step. Animated GIF and WebP files yield their first frame, placed on the full canvas.
 * Failures are either `OverLimits`, for a picture too large, or `Damaged`, for anything that does
 * not read.
 */
#include "allegati/formati.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "qv/crypto/cursor.hpp"

namespace qv::client::immagini {

namespace {

std::optional<std::uint16_t> u16_in(ByteReader& r, bool little) { return little ? r.u16_le() : r.u16_be(); }
std::optional<std::uint32_t> u32_in(ByteReader& r, bool little) { return little ? r.u32_le() : r.u32_be(); }

// Maps an absent or out-of-range value to upright: 6 stays 6, while 0, 9 and a missing tag become
// 1.
std::uint16_t upright_or(std::optional<std::uint16_t> o) { return o && *o >= 1 && *o <= 8 ? *o : 1; }

// Both limits are inclusive and zero passes, so the decoders test for empty pictures separately.
bool within_sides(std::uint64_t w, std::uint64_t h) { return w <= kLatoMassimo && h <= kLatoMassimo; }

// ---- PNG

struct SorgentePng {
  // Next unread byte of the caller's buffer; it advances with each read while `resto` shrinks by
  // the same amount.
  const std::uint8_t* dati;
  std::size_t resto;
};

// libpng expects exactly `n` bytes or an error. `png_error` does not return, so a short input
// never reaches the copy.
void read_png(png_structp png, png_bytep out, size_t n) {
  auto* s = static_cast<SorgentePng*>(png_get_io_ptr(png));
  if (n > s->resto) png_error(png, "corto");
  std::memcpy(out, s->dati, n);
  s->dati += n;
  s->resto -= n;
}

// libpng requires that an error handler not return. The jump lands on the `setjmp` in
// `run_png_decoder`, which releases the decoder and returns false; the message is dropped.
[[noreturn]] void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Every allocation of one decode counts against the memory limit, not each chunk alone: text
// chunks that inflate one after the other would otherwise take gigabytes.
struct MemoriaPng {
  // Bytes currently held by the decoder, without the small header in front of each block; it never
  // exceeds `kMemoriaMassima`.
  std::uint64_t usata;
  // Set only when the limit refuses a request, not when `malloc` fails, so that `decode_png` can
  // report `OverLimits` instead of `Damaged`.
  bool superata;
};

png_voidp png_take(png_structp png, png_alloc_size_t n) {
  auto* m = static_cast<MemoriaPng*>(png_get_mem_ptr(png));
  // Compared by subtraction because `usata + n` could wrap for a huge `n`, while the difference
  // cannot go below zero.
  if (n > kMemoriaMassima - m->usata) {
    m->superata = true;
    return nullptr;
  }
  // The block starts with one `max_align_t` that stores its size, needed later to give the bytes
  // back to the count. Using a whole `max_align_t` keeps the address handed to libpng aligned for
  // any ordinary type.
  auto* blocco = static_cast<std::max_align_t*>(std::malloc(sizeof(std::max_align_t) + n));
  if (!blocco) return nullptr;
  *reinterpret_cast<std::size_t*>(blocco) = n;
  m->usata += n;
  return blocco + 1;
}

void png_give_back(png_structp png, png_voidp p) {
  if (!p) return;
  // Steps back over the size header to the address `malloc` returned; freeing `p` itself would be
  // invalid.
  auto* blocco = static_cast<std::max_align_t*>(p) - 1;
  static_cast<MemoriaPng*>(png_get_mem_ptr(png))->usata -= *reinterpret_cast<std::size_t*>(blocco);
  std::free(blocco);
}

// Text, colour profiles and chunks the decoder does not know are passed over unread.
constexpr png_byte kPezziScartati[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0";
void on_png_warning(png_structp, png_const_charp) {}

// What one decoder run reports to `decode_png`. The sides are filled even when they exceed the
// limits; the row size and channels only when they do not.
struct TestaPng {
  std::uint32_t larghezza = 0;
  std::uint32_t altezza = 0;
  // Bytes per row after the conversions to 8-bit RGB or RGBA, not as stored in the file.
  std::size_t riga = 0;
  int canali = 0;
  // Stays 1 after the header-only run, since EXIF is looked up once the pixels have been read.
  std::uint16_t orientamento = 1;
};

// Reads the header and, when `pixel` is given, the picture as 8-bit RGB or RGBA rows and the
// chunks after it. No C++ object with a destructor lives in this frame, so the decoder's long
// jump out of an error is safe; `righe` is the caller's, one pointer per row.
bool run_png_decoder(ByteView bytes, TestaPng& testa, std::uint8_t* pixel, std::size_t spazio, png_bytep* righe,
                     MemoriaPng& memoria) {
  SorgentePng sorgente{bytes.data(), bytes.size()};
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning, &memoria,
                                             png_take, png_give_back);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // Errors raised by later libpng calls resume here with a nonzero value, so this one branch
  // cleans up for all of them. If `info` is null, `setjmp` is not called.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  // The sides are checked by the caller, to tell a picture too large from a damaged one.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(png, kMemoriaMassima);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  // The names lie five bytes apart, four letters and a zero, and the last argument counts them.
  // The call above covers only chunks libpng does not know; these it would otherwise parse. `eXIf`
  // is not listed, so the orientation remains readable.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kPezziScartati, 5);
  png_set_read_fn(png, &sorgente, read_png);
  png_read_info(png, info);
  testa.larghezza = png_get_image_width(png, info);
  testa.altezza = png_get_image_height(png, info);
  // The decoder sizes its row buffers from the width: nothing more before the caller's check.
  if (!within_sides(testa.larghezza, testa.altezza)) {
    // Returns true although nothing was decoded: the caller finds the sides in `testa` and answers
    // `OverLimits`.
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  // Palettes become RGB, low-depth grey becomes 8 bits and a transparency chunk becomes an alpha
  // channel. With the two calls below, rows have 3 or 4 channels of 8 bits: a palette picture 100
  // wide with transparency gives rows of 400 bytes.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  (void)png_set_interlace_handling(png);
  // Applies the conversions requested above to `info`; the channels and row size read next would
  // otherwise describe the stored format.
  png_read_update_info(png, info);
  testa.canali = png_get_channels(png, info);
  testa.riga = png_get_rowbytes(png, info);
  if (pixel) {
    // The buffer was sized from an earlier run, so the layout must match before row pointers are
    // built into it. The error jumps to the cleanup above.
    if (testa.riga * testa.altezza != spazio) png_error(png, "taglia");
    for (std::uint32_t y = 0; y < testa.altezza; ++y) righe[y] = pixel + testa.riga * y;
    png_read_image(png, righe);
    // Reads the chunks after the pixel data, so that EXIF is found whether it precedes or follows
    // the picture.
    png_read_end(png, info);
    png_bytep exif = nullptr;
    png_uint_32 lunghezza = 0;
    if (png_get_eXIf_1(png, info, &lunghezza, &exif) != 0 && exif) {
      // The EXIF bytes belong to `info` and must be read before it is destroyed.
      testa.orientamento = upright_or(exif_orientation(ByteView(exif, lunghezza)));
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- GIF

struct SorgenteGif {
  ByteView dati;
  std::size_t pos = 0;
};

// Copies what is left when fewer than `n` bytes remain and returns the count, from which giflib
// recognises a short read. A negative `n` counts as zero.
int read_gif(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<SorgenteGif*>(gif->UserData);
  const std::size_t quanti = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), s->dati.size() - s->pos);
  std::memcpy(out, s->dati.data() + s->pos, quanti);
  s->pos += quanti;
  return static_cast<int>(quanti);
}

// Closes the decoder on each return path of `decode_gif`, many of which are early failures.
struct ChiusuraGif {
  GifFileType* gif;
  ~ChiusuraGif() {
    int errore = 0;
    DGifCloseFile(gif, &errore);
  }
};

// The transparent index of the graphic control block before the frame, if it names one.
std::optional<std::uint8_t> transparent_index(const GifByteType* blocco) {
  // giflib puts the block length in byte 0, so the flags are in byte 1, with bit 0 announcing
  // transparency, and the index is in byte 4.
  if (!blocco || blocco[0] < 4 || (blocco[1] & 1) == 0) return std::nullopt;
  return blocco[4];
}

// Rows in the order an interlaced frame sends them: four passes.
std::vector<std::uint32_t> frame_row_order(std::uint32_t altezza, bool interlacciato) {
  std::vector<std::uint32_t> out;
  out.reserve(altezza);
  if (!interlacciato) {
    for (std::uint32_t y = 0; y < altezza; ++y) out.push_back(y);
    return out;
  }
  constexpr std::uint32_t kInizio[] = {0, 4, 2, 1};
  constexpr std::uint32_t kPasso[] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p) {
    // For a height of 10 the passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9: each row
    // exactly once.
    for (std::uint32_t y = kInizio[p]; y < altezza; y += kPasso[p]) out.push_back(y);
  }
  return out;
}

// ---- WebP

struct DemuxWebp {
  WebPDemuxer* d;
  ~DemuxWebp() { WebPDemuxDelete(d); }
};

}  // namespace

// Walks the first directory of the TIFF structure inside EXIF and returns the orientation as
// stored, without a range check; callers pass it through `upright_or`. Truncated or malformed data
// gives no value.
std::optional<std::uint16_t> exif_orientation(ByteView exif) {
  constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  if (exif.size() >= sizeof kExif && std::equal(std::begin(kExif), std::end(kExif), exif.begin())) {
    // The prefix is optional, and offsets inside the data count from the byte order mark after it,
    // so it has to go before `inizio` is used.
    exif = exif.subspan(sizeof kExif);
  }
  ByteReader r(exif);
  const auto ordine = r.array<2>();
  if (!ordine) return std::nullopt;
  bool little = false;
  if ((*ordine)[0] == 'I' && (*ordine)[1] == 'I') {
    little = true;
  } else if ((*ordine)[0] != 'M' || (*ordine)[1] != 'M') {
    return std::nullopt;
  }
  const auto magia = u16_in(r, little);
  const auto inizio = u32_in(r, little);
  if (!magia || *magia != 42 || !inizio || *inizio > exif.size()) return std::nullopt;
  ByteReader ifd(exif.subspan(*inizio));
  const auto voci = u16_in(ifd, little);
  if (!voci) return std::nullopt;
  for (std::uint16_t i = 0; i < *voci; ++i) {
    const auto tag = u16_in(ifd, little);
    const auto tipo = u16_in(ifd, little);
    const auto quanti = u32_in(ifd, little);
    const auto valore = u16_in(ifd, little);
    // An entry is 12 bytes: tag, type, count and a four-byte value field. A single 16-bit value
    // occupies the first two bytes of that field in either byte order; the other two are skipped
    // to reach the next entry.
    if (!tag || !tipo || !quanti || !valore || !ifd.take(2)) return std::nullopt;
    if (*tag == 0x0112) {
      if (*tipo != 3 || *quanti != 1) return std::nullopt;
      return *valore;
    }
  }
  return std::nullopt;
}

ImmagineRgb flatten_to_rgb_on_white(std::uint32_t larghezza, std::uint32_t altezza, ByteView rgba) {
  const std::size_t n = std::size_t{larghezza} * altezza;
  ImmagineRgb out{larghezza, altezza, Bytes(n * 3)};
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned a = rgba[i * 4 + 3];
    for (int k = 0; k < 3; ++k) {
      // Blends with white, the added 127 rounding to the nearest value. A channel of 100 at alpha
      // 128 gives (12800 + 32385 + 127) / 255 = 177; alpha 0 gives 255 and alpha 255 leaves the
      // channel unchanged.
      out.pixel[i * 3 + k] = static_cast<std::uint8_t>((rgba[i * 4 + k] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return out;
}

// Runs the decoder twice over the same bytes: first for the header, to check the limits and size
// the buffers, then for the pixels.
std::expected<Decodificata, ImageFailure> decode_png(ByteView bytes) {
  TestaPng testa;
  MemoriaPng memoria{0, false};
  // Captures by reference, so it reads `superata` as the latest run left it.
  const auto fallita = [&] { return std::unexpected(memoria.superata ? ImageFailure::OverLimits : ImageFailure::Damaged); };
  if (!run_png_decoder(bytes, testa, nullptr, 0, nullptr, memoria)) return fallita();
  if (!within_sides(testa.larghezza, testa.altezza)) return std::unexpected(ImageFailure::OverLimits);
  if (testa.larghezza == 0 || testa.altezza == 0 || (testa.canali != 3 && testa.canali != 4) ||
      testa.riga != std::size_t{testa.larghezza} * static_cast<std::size_t>(testa.canali)) {
    return std::unexpected(ImageFailure::Damaged);
  }
  const std::uint64_t spazio = per(testa.riga, testa.altezza);
  // Sides within limits can still need too much memory: 4096 by 4096 RGBA takes exactly 67,108,864
  // bytes and passes, while 8192 by 8192 RGB does not.
  if (spazio > kMemoriaMassima) return std::unexpected(ImageFailure::OverLimits);
  Bytes pixel(spazio);
  std::vector<png_bytep> righe(testa.altezza);
  const int canali = testa.canali;
  // The first run has released its blocks, so the second starts with the whole allowance.
  memoria = {0, false};
  if (!run_png_decoder(bytes, testa, pixel.data(), pixel.size(), righe.data(), memoria)) return fallita();
  if (testa.canali != canali) return std::unexpected(ImageFailure::Damaged);
  Decodificata out;
  out.orientamento = testa.orientamento;
  if (canali == 4) {
    out.immagine = flatten_to_rgb_on_white(testa.larghezza, testa.altezza, pixel);
  } else {
    out.immagine = ImmagineRgb{testa.larghezza, testa.altezza, std::move(pixel)};
  }
  return out;
}

// Reads records up to the first image and draws it on a transparent canvas of the screen size.
// Whatever follows that image is not examined, and a file that ends without one is `Damaged`.
std::expected<Decodificata, ImageFailure> decode_gif(ByteView bytes) {
  const auto rotto = std::unexpected(ImageFailure::Damaged);
  SorgenteGif sorgente{bytes};
  int errore = 0;
  GifFileType* aperto = DGifOpen(&sorgente, read_gif, &errore);
  if (!aperto) return rotto;
  ChiusuraGif chiusura{aperto};
  GifFileType* gif = chiusura.gif;
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return rotto;
  const auto w = static_cast<std::uint32_t>(gif->SWidth);
  const auto h = static_cast<std::uint32_t>(gif->SHeight);
  if (!within_sides(w, h)) return std::unexpected(ImageFailure::OverLimits);
  // The canvas and the frame beside it.
  if (per(per(per(w, h), 4), 2) > kMemoriaMassima) return std::unexpected(ImageFailure::OverLimits);
  std::optional<std::uint8_t> trasparente;
  while (true) {
    GifRecordType tipo = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &tipo) == GIF_ERROR) return rotto;
    if (tipo == TERMINATE_RECORD_TYPE) return rotto;
    if (tipo == EXTENSION_RECORD_TYPE) {
      int codice = 0;
      GifByteType* blocco = nullptr;
      if (DGifGetExtension(gif, &codice, &blocco) == GIF_ERROR) return rotto;
      // The latest control block before the image wins; one without the transparency flag clears
      // an earlier index.
      if (codice == GRAPHICS_EXT_FUNC_CODE) trasparente = transparent_index(blocco);
      // The remaining sub-blocks must be consumed before the next record type can be read.
      while (blocco) {
        if (DGifGetExtensionNext(gif, &blocco) == GIF_ERROR) return rotto;
      }
      continue;
    }
    if (tipo != IMAGE_DESC_RECORD_TYPE) return rotto;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return rotto;
    break;
  }
  const GifImageDesc& d = gif->Image;
  // The frame's own palette takes precedence over the shared one.
  const ColorMapObject* colori = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!colori || d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0) return rotto;
  const auto fw = static_cast<std::uint32_t>(d.Width);
  const auto fh = static_cast<std::uint32_t>(d.Height);
  if (!within_sides(fw, fh)) return std::unexpected(ImageFailure::OverLimits);
  Bytes tela(std::size_t{w} * h * 4, 0);
  std::vector<GifPixelType> riga(fw);
  for (const std::uint32_t y : frame_row_order(fh, d.Interlace)) {
    if (DGifGetLine(gif, riga.data(), d.Width) == GIF_ERROR) return rotto;
    const std::uint64_t ty = std::uint64_t{static_cast<std::uint32_t>(d.Top)} + y;
    for (std::uint32_t x = 0; x < fw; ++x) {
      const std::uint8_t indice = riga[x];
      // Checked before transparency and clipping, so an index outside the palette rejects the file
      // even where the pixel would not be drawn.
      if (indice >= colori->ColorCount) return rotto;
      const std::uint64_t tx = std::uint64_t{static_cast<std::uint32_t>(d.Left)} + x;
      // Skipped pixels keep alpha 0 and come out white. Parts of the frame beyond the canvas are
      // clipped; an empty `trasparente` equals no index.
      if (trasparente == indice || tx >= w || ty >= h) continue;
      const GifColorType& c = colori->Colors[indice];
      std::uint8_t* p = &tela[(ty * w + tx) * 4];
      p[0] = c.Red;
      p[1] = c.Green;
      p[2] = c.Blue;
      p[3] = 255;
    }
  }
  return Decodificata{flatten_to_rgb_on_white(w, h, tela), 1};
}

std::expected<Decodificata, ImageFailure> decode_webp(ByteView bytes) {
  const auto rotto = std::unexpected(ImageFailure::Damaged);
  const WebPData dati{bytes.data(), bytes.size()};
  // The demuxer refers to the input without copying it, so `bytes` must outlive it.
  DemuxWebp demux{WebPDemux(&dati)};
  if (!demux.d) return rotto;
  const std::uint32_t w = WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t h = WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_HEIGHT);
  if (w == 0 || h == 0) return rotto;
  if (!within_sides(w, h)) return std::unexpected(ImageFailure::OverLimits);
  // The canvas and the frame decoded beside it.
  if (per(per(per(w, h), 4), 2) > kMemoriaMassima) return std::unexpected(ImageFailure::OverLimits);
  std::uint16_t orientamento = 1;
  WebPChunkIterator blocco{};
  if ((WebPDemuxGetI(demux.d, WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG) && WebPDemuxGetChunk(demux.d, "EXIF", 1, &blocco)) {
    orientamento = upright_or(exif_orientation(ByteView(blocco.chunk.bytes, blocco.chunk.size)));
    WebPDemuxReleaseChunkIterator(&blocco);
  }
  WebPIterator fotogramma{};
  // Frames are numbered from 1.
  if (!WebPDemuxGetFrame(demux.d, 1, &fotogramma)) return rotto;
  const auto fx = static_cast<std::uint64_t>(fotogramma.x_offset);
  const auto fy = static_cast<std::uint64_t>(fotogramma.y_offset);
  const auto fw = static_cast<std::uint64_t>(fotogramma.width);
  const auto fh = static_cast<std::uint64_t>(fotogramma.height);
  // The fragment points into the input bytes, so it stays valid after the iterator is released,
  // and the early returns below need no cleanup for it.
  const WebPData frammento = fotogramma.fragment;
  WebPDemuxReleaseIterator(&fotogramma);
  // Unlike the GIF path, a frame that leaves the canvas is rejected, not clipped. This also keeps
  // `pezzo` no larger than the canvas, as the memory check above assumes.
  if (fw == 0 || fh == 0 || fx + fw > w || fy + fh > h) return rotto;
  Bytes pezzo(fw * fh * 4);
  if (!WebPDecodeRGBAInto(frammento.bytes, frammento.size, pezzo.data(), pezzo.size(), static_cast<int>(fw * 4))) {
    return rotto;
  }
  Bytes tela(std::size_t{w} * h * 4, 0);
  for (std::uint64_t y = 0; y < fh; ++y) {
    // Rows are copied with their alpha and need no blending, since nothing has been drawn yet.
    // Canvas outside the frame stays transparent and turns white.
    std::copy_n(&pezzo[y * fw * 4], fw * 4, &tela[((fy + y) * w + fx) * 4]);
  }
  return Decodificata{flatten_to_rgb_on_white(w, h, tela), orientamento};
}

}  // namespace qv::client::immagini
