#include "allegati/decodifica.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>

#include <jpeglib.h>
#include <jerror.h>

#include "allegati/formati.hpp"
#include "qv/crypto/cursor.hpp"

namespace qv::client {

namespace {

using immagini::per;
using immagini::piu;

bool is_other_frame(std::uint8_t m) {
  return m == 0xC3 || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF);
}

std::expected<void, ImageFailure> read_frame_header(ByteView payload, JpegPrescan& out) {
  ByteReader r(payload);
  const auto precisione = r.u8();
  const auto altezza = r.u16_be();
  const auto larghezza = r.u16_be();
  const auto nc = r.u8();
  if (!precisione || !altezza || !larghezza || !nc || *nc < 1 || *nc > 4) return std::unexpected(ImageFailure::Damaged);
  out.componenti.clear();
  for (std::uint8_t i = 0; i < *nc; ++i) {
    const auto c = r.array<3>();
    if (!c) return std::unexpected(ImageFailure::Damaged);
    const std::uint8_t h = (*c)[1] >> 4;
    const std::uint8_t v = (*c)[1] & 0x0F;
    if (h < 1 || h > 4 || v < 1 || v > 4) return std::unexpected(ImageFailure::Damaged);
    out.componenti.push_back({h, v});
  }
  out.larghezza = *larghezza;
  out.altezza = *altezza;
  return {};
}

struct ErroreJpeg {
  jpeg_error_mgr mgr;
  std::jmp_buf salto;
  bool troppa_memoria;
};

void on_jpeg_error(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErroreJpeg*>(cinfo->err);
  e->troppa_memoria = e->mgr.msg_code == JERR_OUT_OF_MEMORY || e->mgr.msg_code == JERR_NO_BACKING_STORE;
  std::longjmp(e->salto, 1);
}

enum class EsitoJpeg { letto, rotto, troppa_memoria };

struct Intestazione {
  std::uint32_t larghezza = 0;
  std::uint32_t altezza = 0;
  int componenti = 0;
  int h_max = 0;
  int v_max = 0;
  bool progressivo = false;
};

// Reads the header and, when `pixel` is given, the whole picture as RGB, each side divided
// (rounding up) by `riduzione`. No C++ object with a destructor lives in this frame, so the
// decoder's long jump out of an error is safe.
// The decoder's own allocations are held to the memory limit as well.
EsitoJpeg run_jpeg_decoder(ByteView jpeg, Intestazione& testa, std::uint8_t* pixel, std::size_t spazio,
                           unsigned riduzione) {
  jpeg_decompress_struct cinfo{};
  ErroreJpeg errore{};
  cinfo.err = jpeg_std_error(&errore.mgr);
  errore.mgr.error_exit = on_jpeg_error;
  errore.mgr.output_message = [](j_common_ptr) {};
  if (setjmp(errore.salto)) {
    jpeg_destroy_decompress(&cinfo);
    return errore.troppa_memoria ? EsitoJpeg::troppa_memoria : EsitoJpeg::rotto;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(kMemoriaMassima);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return EsitoJpeg::rotto;
  }
  testa.larghezza = cinfo.image_width;
  testa.altezza = cinfo.image_height;
  testa.componenti = cinfo.num_components;
  testa.progressivo = cinfo.progressive_mode != 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    testa.h_max = std::max(testa.h_max, cinfo.comp_info[i].h_samp_factor);
    testa.v_max = std::max(testa.v_max, cinfo.comp_info[i].v_samp_factor);
  }
  if (pixel) {
    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 8 / riduzione;
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    const std::size_t riga = std::size_t{cinfo.output_width} * 3;
    if (cinfo.output_components != 3 || riga * cinfo.output_height != spazio) {
      jpeg_destroy_decompress(&cinfo);
      return EsitoJpeg::rotto;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW righe[1] = {pixel + riga * cinfo.output_scanline};
      jpeg_read_scanlines(&cinfo, righe, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return EsitoJpeg::letto;
}

std::expected<void, ImageFailure> failure_of(EsitoJpeg esito) {
  if (esito == EsitoJpeg::letto) return {};
  return std::unexpected(esito == EsitoJpeg::troppa_memoria ? ImageFailure::OverLimits : ImageFailure::Damaged);
}

enum class Formato { jpeg, png, gif, webp, ignoto };

Formato format_of(ByteView b) {
  const auto inizia = [&](std::initializer_list<std::uint8_t> firma, std::size_t da = 0) {
    return b.size() >= da + firma.size() && std::equal(firma.begin(), firma.end(), b.begin() + static_cast<std::ptrdiff_t>(da));
  };
  if (inizia({0xFF, 0xD8, 0xFF})) return Formato::jpeg;
  if (inizia({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return Formato::png;
  if (inizia({'G', 'I', 'F', '8'})) return Formato::gif;
  if (inizia({'R', 'I', 'F', 'F'}) && inizia({'W', 'E', 'B', 'P'}, 8)) return Formato::webp;
  return Formato::ignoto;
}

// The sides that fit a square of `lato` with the picture's proportions, each at least 1.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t w, std::uint32_t h, std::uint32_t lato) {
  const double ratio = std::min(static_cast<double>(lato) / w, static_cast<double>(lato) / h);
  const auto lato_di = [&](std::uint32_t x) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(x) * ratio)));
  };
  return {lato_di(w), lato_di(h)};
}

struct Copertura {
  std::uint32_t indice;
  double peso;
};

// For each output sample the source samples it covers, with the share of each: those of
// output i are voci[inizio[i]] up to voci[inizio[i + 1]].
struct Coperture {
  std::vector<std::size_t> inizio;
  std::vector<Copertura> voci;

  std::span<const Copertura> of(std::uint32_t i) const {
    return std::span(voci).subspan(inizio[i], inizio[i + 1] - inizio[i]);
  }
};

// `estensione` is how many source samples the picture spans: fewer than `sorgente` when the
// last sample stands for only part of one.
Coperture coverage(std::uint32_t sorgente, double estensione, std::uint32_t destinazione) {
  Coperture out;
  out.inizio.reserve(std::size_t{destinazione} + 1);
  out.voci.reserve(std::size_t{sorgente} + destinazione);
  const double passo = estensione / destinazione;
  for (std::uint32_t i = 0; i < destinazione; ++i) {
    out.inizio.push_back(out.voci.size());
    const double da = i * passo;
    const double a = (i + 1) * passo;
    for (auto j = static_cast<std::uint32_t>(std::floor(da)); j < sorgente && j < a; ++j) {
      const double peso = std::min<double>(j + 1, a) - std::max<double>(j, da);
      if (peso > 0) out.voci.push_back({j, peso / passo});
    }
  }
  out.inizio.push_back(out.voci.size());
  return out;
}

// std::round then clamped to a sample, without the library call: a mean is never negative, so
// its whole part is its truncation, and the subtraction is exact.
std::uint8_t rounded_sample(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  const auto intera = static_cast<unsigned>(v);
  return static_cast<std::uint8_t>(intera + (v - intera >= 0.5 ? 1 : 0));
}

// One source row averaged across into `out`, three samples for each output column.
void average_row(const std::uint8_t* riga, const Coperture& colonne, std::vector<double>& out) {
  for (std::size_t x = 0; x + 1 < colonne.inizio.size(); ++x) {
    // Three sums in registers: an array here makes every pixel wait on its own stores.
    double r = 0;
    double g = 0;
    double b = 0;
    for (const auto& c : colonne.of(static_cast<std::uint32_t>(x))) {
      const std::uint8_t* p = riga + std::size_t{c.indice} * 3;
      r += c.peso * p[0];
      g += c.peso * p[1];
      b += c.peso * p[2];
    }
    out[x * 3] = r;
    out[x * 3 + 1] = g;
    out[x * 3 + 2] = b;
  }
}

// The largest reduction that the JPEG decoder makes in its inverse transform (each sample then
// the mean of the 2 x 2, 4 x 4 or 8 x 8 it stands for) that still leaves at least twice
// `larghezza` by `altezza`. The area downscale does the rest; with two samples or more to each
// output pixel, the blocks that its edges cut through, counted whole, weigh little.
unsigned dct_reduction(std::uint32_t w, std::uint32_t h, std::uint32_t larghezza, std::uint32_t altezza) {
  for (const unsigned d : {8U, 4U, 2U}) {
    if ((w + d - 1) / d >= 2 * larghezza && (h + d - 1) / d >= 2 * altezza) return d;
  }
  return 1;
}

ImmagineRgb average_down(const ImmagineRgb& in, std::uint32_t larghezza, std::uint32_t altezza, double estensione_x,
                         double estensione_y) {
  const auto colonne = coverage(in.larghezza, estensione_x, larghezza);
  const auto righe = coverage(in.altezza, estensione_y, altezza);
  const std::size_t campioni = std::size_t{larghezza} * 3;
  // Row by row: two neighbouring output rows share at most the source row between them.
  std::vector<double> orizzontale(campioni);
  std::optional<std::uint32_t> fatta;
  std::vector<double> somma(campioni);
  ImmagineRgb out{larghezza, altezza, Bytes(campioni * altezza)};
  for (std::uint32_t y = 0; y < altezza; ++y) {
    std::fill(somma.begin(), somma.end(), 0.0);
    for (const auto& r : righe.of(y)) {
      if (fatta != r.indice) {
        average_row(&in.pixel[std::size_t{r.indice} * in.larghezza * 3], colonne, orizzontale);
        fatta = r.indice;
      }
      for (std::size_t i = 0; i < campioni; ++i) somma[i] += r.peso * orizzontale[i];
    }
    std::uint8_t* riga = &out.pixel[y * campioni];
    for (std::size_t i = 0; i < campioni; ++i) riga[i] = rounded_sample(somma[i]);
  }
  return out;
}

// A picture of `w` x `h` as it fits a square of `lato`, made from `immagine`: that picture with
// each side already divided by `riduzione`, rounding up, so that its last row and column may
// stand for fewer source pixels than the others.
ImmagineRgb fit_within(ImmagineRgb immagine, std::uint32_t w, std::uint32_t h, unsigned riduzione, std::uint32_t lato) {
  if (std::max(w, h) <= lato) return immagine;
  const auto [larghezza, altezza] = fitted_size(w, h, lato);
  if (w == larghezza * riduzione && h == altezza * riduzione) return immagine;
  return average_down(immagine, larghezza, altezza, static_cast<double>(w) / riduzione, static_cast<double>(h) / riduzione);
}

}  // namespace

std::expected<JpegPrescan, ImageFailure> jpeg_prescan(ByteView d) {
  const auto rotto = std::unexpected(ImageFailure::Damaged);
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return rotto;
  JpegPrescan out;
  std::uint32_t frame = 0;
  bool orientamento_letto = false;
  std::size_t pos = 2;
  while (pos < d.size()) {
    if (d[pos] != 0xFF) {
      ++pos;
      continue;
    }
    if (pos + 1 >= d.size()) break;
    const std::uint8_t m = d[pos + 1];
    if (m == 0xFF) {
      ++pos;
      continue;
    }
    const bool azzeramento = m >= 0xD0 && m <= 0xD7;
    if (out.scansioni == 0) {
      if (m == 0x00) {
        pos += 2;
        continue;
      }
      if (m == 0x01 || azzeramento) return rotto;
    } else {
      if (m == 0x00 || azzeramento) {
        pos += 2;
        continue;
      }
      if (m == 0x01) return rotto;
    }
    if (m == 0xD9) break;
    if (d.size() - pos < 4) {
      if (frame == 0) return rotto;
      break;
    }
    const std::size_t lunghezza = (std::size_t{d[pos + 2]} << 8) | d[pos + 3];
    if (lunghezza < 2) return rotto;
    const std::size_t fine = pos + 2 + lunghezza;
    const ByteView payload = d.subspan(pos + 4, std::min(fine, d.size()) - (pos + 4));
    if (m == 0xD8 || is_other_frame(m)) return rotto;
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      if (auto letto = read_frame_header(payload, out); !letto) return std::unexpected(letto.error());
      ++frame;
      out.progressivo = out.progressivo || m == 0xC2;
    } else if (m == 0xDA) {
      if (frame == 0) return rotto;
      if (out.scansioni == 0) {
        if (payload.empty()) return rotto;
        out.componenti_prima_scansione = payload[0];
      }
      ++out.scansioni;
    } else if (m == 0xE1 && !orientamento_letto) {
      if (auto o = immagini::exif_orientation(payload)) {
        orientamento_letto = true;
        if (*o >= 1 && *o <= 8) out.orientamento = *o;
      }
    }
    if (fine > d.size()) break;
    pos = fine;
  }
  if (frame != 1 || out.scansioni == 0) return rotto;
  return out;
}

std::uint64_t jpeg_coefficient_bytes(const JpegPrescan& s) {
  if (!s.progressivo && s.componenti_prima_scansione >= s.componenti.size()) return 0;
  std::uint64_t h_max = 1;
  std::uint64_t v_max = 1;
  for (const auto& c : s.componenti) {
    h_max = std::max<std::uint64_t>(h_max, c.h);
    v_max = std::max<std::uint64_t>(v_max, c.v);
  }
  const std::uint64_t larghi = (s.larghezza + 8 * h_max - 1) / (8 * h_max);
  const std::uint64_t alti = (s.altezza + 8 * v_max - 1) / (8 * v_max);
  std::uint64_t somma = 0;
  for (const auto& c : s.componenti) somma = piu(somma, per(per(per(larghi, alti), per(c.h, c.v)), 128));
  return somma;
}

ImmagineRgb apply_orientation(const ImmagineRgb& in, std::uint16_t o) {
  if (o < 2 || o > 8) return in;
  const std::uint32_t w = in.larghezza;
  const std::uint32_t h = in.altezza;
  const bool scambia = o >= 5;
  ImmagineRgb out{scambia ? h : w, scambia ? w : h, Bytes(in.pixel.size())};
  for (std::uint32_t y = 0; y < out.altezza; ++y) {
    for (std::uint32_t x = 0; x < out.larghezza; ++x) {
      std::uint32_t sx = x;
      std::uint32_t sy = y;
      switch (o) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      const auto* da = &in.pixel[(std::size_t{sy} * w + sx) * 3];
      std::copy(da, da + 3, &out.pixel[(std::size_t{y} * out.larghezza + x) * 3]);
    }
  }
  return out;
}

ImmagineRgb downscale_area(const ImmagineRgb& in, std::uint32_t larghezza, std::uint32_t altezza) {
  return average_down(in, larghezza, altezza, in.larghezza, in.altezza);
}

namespace {

// The pre-scan's limits first, then the decoder's own reading of the header against it. The
// limits hold for the whole picture even when the decoder reduces it to fit `lato`.
std::expected<immagini::Decodificata, ImageFailure> decode_jpeg(ByteView bytes, std::uint32_t lato) {
  auto scan = jpeg_prescan(bytes);
  if (!scan) return std::unexpected(scan.error());
  if (scan->scansioni > kScansioniMassime || scan->larghezza > kLatoMassimo || scan->altezza > kLatoMassimo) {
    return std::unexpected(ImageFailure::OverLimits);
  }
  const std::size_t nc = scan->componenti.size();
  const std::uint64_t c = nc == 1 ? 1 : nc == 4 ? 4 : 3;
  const std::uint64_t coefficienti = jpeg_coefficient_bytes(*scan);
  if (piu(per(per(scan->larghezza, scan->altezza), c), coefficienti) > kMemoriaMassima) {
    return std::unexpected(ImageFailure::OverLimits);
  }
  Intestazione testa;
  if (auto letta = failure_of(run_jpeg_decoder(bytes, testa, nullptr, 0, 1)); !letta) return std::unexpected(letta.error());
  int h_max = 0;
  int v_max = 0;
  for (const auto& k : scan->componenti) {
    h_max = std::max<int>(h_max, k.h);
    v_max = std::max<int>(v_max, k.v);
  }
  if (testa.larghezza != scan->larghezza || testa.altezza != scan->altezza ||
      testa.componenti != static_cast<int>(nc) || testa.h_max != h_max || testa.v_max != v_max ||
      testa.progressivo != scan->progressivo) {
    return std::unexpected(ImageFailure::Damaged);
  }
  if (testa.larghezza == 0 || testa.altezza == 0) return std::unexpected(ImageFailure::Damaged);
  if (piu(per(per(testa.larghezza, testa.altezza), 3), coefficienti) > kMemoriaMassima) {
    return std::unexpected(ImageFailure::OverLimits);
  }
  // Four components are ink, not light: the decoder gives no RGB for them.
  if (nc == 4) return std::unexpected(ImageFailure::Unsupported);
  unsigned riduzione = 1;
  if (std::max(testa.larghezza, testa.altezza) > lato) {
    const auto [w, h] = fitted_size(testa.larghezza, testa.altezza, lato);
    riduzione = dct_reduction(testa.larghezza, testa.altezza, w, h);
  }
  const std::uint32_t larghezza = (testa.larghezza + riduzione - 1) / riduzione;
  const std::uint32_t altezza = (testa.altezza + riduzione - 1) / riduzione;
  ImmagineRgb immagine{larghezza, altezza, Bytes(std::size_t{larghezza} * altezza * 3)};
  if (auto letta = failure_of(run_jpeg_decoder(bytes, testa, immagine.pixel.data(), immagine.pixel.size(), riduzione));
      !letta) {
    return std::unexpected(letta.error());
  }
  return immagini::Decodificata{fit_within(std::move(immagine), testa.larghezza, testa.altezza, riduzione, lato),
                                scan->orientamento};
}

}  // namespace

std::expected<ImmagineRgb, ImageFailure> decode_image_bounded(ByteView bytes, std::uint32_t lato_massimo) {
  std::expected<immagini::Decodificata, ImageFailure> letta = std::unexpected(ImageFailure::Unsupported);
  switch (format_of(bytes)) {
    case Formato::jpeg: letta = decode_jpeg(bytes, lato_massimo); break;
    case Formato::png: letta = immagini::decode_png(bytes); break;
    case Formato::gif: letta = immagini::decode_gif(bytes); break;
    case Formato::webp: letta = immagini::decode_webp(bytes); break;
    case Formato::ignoto: break;
  }
  if (!letta) return std::unexpected(letta.error());
  const std::uint32_t w = letta->immagine.larghezza;
  const std::uint32_t h = letta->immagine.altezza;
  ImmagineRgb immagine = fit_within(std::move(letta->immagine), w, h, 1, lato_massimo);
  if (letta->orientamento == 1) return immagine;
  return apply_orientation(immagine, letta->orientamento);
}

std::expected<Bytes, ImageFailure> make_preview_jpeg(ByteView bytes) {
  auto immagine = decode_image_bounded(bytes, kLatoDellAnteprima);
  if (!immagine) return std::unexpected(immagine.error());
  for (const int qualita : {80, 65}) {
    auto jpeg = encode_jpeg(*immagine, qualita);
    if (!jpeg) return std::unexpected(ImageFailure::Damaged);
    if (jpeg->size() <= kPesoDellAnteprima) return std::move(*jpeg);
  }
  const std::uint32_t w = immagine->larghezza;
  const std::uint32_t h = immagine->altezza;
  auto jpeg = encode_jpeg(fit_within(std::move(*immagine), w, h, 1, kLatoDellUltimaProva), 60);
  if (!jpeg) return std::unexpected(ImageFailure::Damaged);
  if (jpeg->size() > kPesoMassimoDellAnteprima) return std::unexpected(ImageFailure::TooHeavy);
  return std::move(*jpeg);
}

std::expected<Bytes, ClientError> prepare_profile_jpeg(ByteView bytes) {
  auto immagine = decode_image_bounded(bytes, 1280);
  if (!immagine) return std::unexpected(errore<Codice::foto_non_valida>());
  return profile_photo_from_pixels(*immagine);
}

}  // namespace qv::client
