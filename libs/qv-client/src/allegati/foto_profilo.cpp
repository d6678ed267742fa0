/*
 * Turns decoded RGB pixels into the JPEG used as profile photo. profile_photo_from_pixels drives
 * the work: it crops the centred square, shrinks it if its side is over the protocol's limit, then
 * encodes at falling quality until the bytes fit. The resize is separable and takes the weights of
 * each axis from pesi_di. Nothing is shared between calls.
 */
#include "allegati/foto_profilo.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "qv/protocol/messaggi/foto_profilo.hpp"

namespace qv::client {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The filter is zero from this distance on, measured in source samples when enlarging and in
// output samples when shrinking.
constexpr double kSupporto = 3.0;
// Tried in this order, and the first that fits wins, so the values must fall.
constexpr int kQualita[] = {80, 70, 60, 50, 40};

// The limit at zero is 1; the formula itself would divide zero by zero there.
double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

double lanczos3(double x) { return std::abs(x) < kSupporto ? sinc(x) * sinc(x / kSupporto) : 0.0; }

// The weights apply to consecutive source samples, starting at index primo.
struct Pesi {
  std::int64_t primo = 0;
  std::vector<double> pesi;
};

// The normalised weights of every output sample along one axis.
std::vector<Pesi> pesi_di(std::uint32_t sorgente, std::uint32_t destinazione) {
  const double ratio = static_cast<double>(sorgente) / destinazione;
  // Shrinking widens the filter by the ratio so that each source sample contributes; enlarging
  // keeps its natural width.
  const double scala = std::max(ratio, 1.0);
  std::vector<Pesi> out(destinazione);
  for (std::uint32_t i = 0; i < destinazione; ++i) {
    // Sample centres lie at half positions. From 1280 to 640 the ratio is 2, so output 0 has its
    // centre at 1.0 and a reach of 6: the range -5 to 7 is cut to source samples 0 to 7.
    const double c = (i + 0.5) * ratio;
    const auto da = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(c - kSupporto * scala)));
    const auto a = std::min<std::int64_t>(sorgente - 1, static_cast<std::int64_t>(std::ceil(c + kSupporto * scala)));
    Pesi& p = out[i];
    p.primo = da;
    double somma = 0;
    for (std::int64_t j = da; j <= a; ++j) {
      const double w = lanczos3((static_cast<double>(j) + 0.5 - c) / scala);
      p.pesi.push_back(w);
      somma += w;
    }
    // Weights that add up to 1 keep a flat area at its own value, also at the borders where the
    // range was cut.
    if (somma != 0) {
      for (double& w : p.pesi) w /= somma;
    }
  }
  return out;
}

// The filter has negative lobes, so a sum can leave 0 to 255; it is clamped before the cast, which
// would be undefined out of range.
std::uint8_t a_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

}  // namespace

ImmagineRgb centre_square(const ImmagineRgb& immagine) {
  const std::uint32_t lato = std::min(immagine.larghezza, immagine.altezza);
  // With an odd surplus the extra pixel is lost on the right or at the bottom: 101 by 40 gives a
  // side of 40, 30 columns dropped on the left and 31 on the right.
  const std::uint32_t sinistra = (immagine.larghezza - lato) / 2;
  const std::uint32_t alto = (immagine.altezza - lato) / 2;
  ImmagineRgb out{lato, lato, Bytes(std::size_t{lato} * lato * 3)};
  for (std::uint32_t y = 0; y < lato; ++y) {
    const auto* riga = immagine.pixel.data() + (std::size_t{alto + y} * immagine.larghezza + sinistra) * 3;
    std::copy(riga, riga + std::size_t{lato} * 3, out.pixel.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * lato * 3));
  }
  return out;
}

ImmagineRgb resize_lanczos3(const ImmagineRgb& immagine, std::uint32_t larghezza, std::uint32_t altezza) {
  const auto verticali = pesi_di(immagine.altezza, altezza);
  const auto orizzontali = pesi_di(immagine.larghezza, larghezza);
  const std::size_t w_in = immagine.larghezza;
  // Already the output height but still the source width; kept in floats so that nothing is
  // rounded or clamped between the passes.
  std::vector<float> mezzo(std::size_t{altezza} * w_in * 3);
  for (std::uint32_t y = 0; y < altezza; ++y) {
    const auto& p = verticali[y];
    for (std::size_t x = 0; x < w_in * 3; ++x) {
      double v = 0;
      for (std::size_t k = 0; k < p.pesi.size(); ++k) {
        v += p.pesi[k] * immagine.pixel[(static_cast<std::size_t>(p.primo) + k) * w_in * 3 + x];
      }
      mezzo[std::size_t{y} * w_in * 3 + x] = static_cast<float>(v);
    }
  }
  ImmagineRgb out{larghezza, altezza, Bytes(std::size_t{larghezza} * altezza * 3)};
  for (std::uint32_t y = 0; y < altezza; ++y) {
    for (std::uint32_t x = 0; x < larghezza; ++x) {
      const auto& p = orizzontali[x];
      for (std::size_t canale = 0; canale < 3; ++canale) {
        double v = 0;
        for (std::size_t k = 0; k < p.pesi.size(); ++k) {
          v += p.pesi[k] * mezzo[(std::size_t{y} * w_in + static_cast<std::size_t>(p.primo) + k) * 3 + canale];
        }
        out.pixel[(std::size_t{y} * larghezza + x) * 3 + canale] = a_byte(v);
      }
    }
  }
  return out;
}

std::expected<Bytes, ClientError> encode_jpeg(const ImmagineRgb& immagine, int qualita) {
  // Rows are read below through raw pointers, so the buffer must hold exactly three bytes per
  // pixel.
  if (immagine.larghezza == 0 || immagine.altezza == 0 ||
      immagine.pixel.size() != std::size_t{immagine.larghezza} * immagine.altezza * 3) {
    return std::unexpected(errore<Codice::foto_non_valida>());
  }
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  // libjpeg's default handler exits the process; a failure here can only be a bug of ours.
  jerr.error_exit = [](j_common_ptr) { std::abort(); };
  jpeg_create_compress(&cinfo);
  unsigned char* uscita = nullptr;
  unsigned long lunghezza = 0;
  // libjpeg allocates the output and updates both variables, which are final only after
  // jpeg_finish_compress; the buffer is then ours to free.
  jpeg_mem_dest(&cinfo, &uscita, &lunghezza);
  cinfo.image_width = immagine.larghezza;
  cinfo.image_height = immagine.altezza;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, qualita, TRUE);
  cinfo.write_JFIF_header = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's interface wants a mutable row, but compression only reads it.
    auto* riga = const_cast<JSAMPLE*>(immagine.pixel.data() + std::size_t{cinfo.next_scanline} * immagine.larghezza * 3);
    jpeg_write_scanlines(&cinfo, &riga, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(uscita, uscita + lunghezza);
  jpeg_destroy_compress(&cinfo);
  std::free(uscita);
  return out;
}

std::expected<Bytes, ClientError> profile_photo_from_pixels(const ImmagineRgb& immagine) {
  if (immagine.larghezza == 0 || immagine.altezza == 0) return std::unexpected(errore<Codice::foto_non_valida>());
  ImmagineRgb quadrato = centre_square(immagine);
  // A smaller square keeps its size; it is never enlarged.
  if (quadrato.larghezza > protocol::kMaxPhotoSide) {
    quadrato = resize_lanczos3(quadrato, protocol::kMaxPhotoSide, protocol::kMaxPhotoSide);
  }
  for (const int qualita : kQualita) {
    auto jpeg = encode_jpeg(quadrato, qualita);
    if (!jpeg) return jpeg;
    if (jpeg->size() > protocol::kMaxPhotoBytes) continue;
    // A JPEG that fits but fails the check ends the attempt: lower qualities are tried only for
    // size.
    if (!protocol::check_profile_photo(*jpeg)) return std::unexpected(errore<Codice::foto_non_valida>());
    return jpeg;
  }
  return std::unexpected(errore<Codice::foto_non_valida>());
}

}  // namespace qv::client
