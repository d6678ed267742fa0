#pragma once
// Pictures that nobody vouches for, decoded under fixed limits checked before a picture is
// allocated: the format by content, a walk over a JPEG's markers before the decoder sees it,
// the decoded picture brought down to fit a square by area averaging, then turned upright by
// the orientation its EXIF data declares.

#include <cstdint>
#include <expected>
#include <vector>

#include "qv/client/allegati.hpp"
#include "allegati/foto_profilo.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::client {

struct ComponenteJpeg {
  std::uint8_t h = 1;
  std::uint8_t v = 1;
};

struct JpegPrescan {
  std::vector<ComponenteJpeg> componenti;
  std::uint16_t larghezza = 0;
  std::uint16_t altezza = 0;
  std::uint32_t scansioni = 0;
  std::uint8_t componenti_prima_scansione = 0;
  bool progressivo = false;
  // 1 (upright) when the file declares none or a value outside 1 to 8.
  std::uint16_t orientamento = 1;
};

inline constexpr std::uint32_t kLatoMassimo = 8192;
inline constexpr std::uint64_t kMemoriaMassima = 67'108'864;
inline constexpr std::uint32_t kScansioniMassime = 40;

[[nodiscard]] std::expected<JpegPrescan, ImageFailure> jpeg_prescan(ByteView jpeg);
std::uint64_t jpeg_coefficient_bytes(const JpegPrescan& scan);

// The eight EXIF orientations: 2 mirrors, 3 turns half way, 6 turns a quarter clockwise ...
ImmagineRgb apply_orientation(const ImmagineRgb& immagine, std::uint16_t orientamento);
// Each output pixel is the mean of the source area it covers.
ImmagineRgb downscale_area(const ImmagineRgb& immagine, std::uint32_t larghezza, std::uint32_t altezza);

inline constexpr std::uint32_t kLatoDellAnteprima = 1000;
inline constexpr std::uint32_t kLatoDellUltimaProva = 720;
inline constexpr std::size_t kPesoDellAnteprima = 204'800;
inline constexpr std::size_t kPesoMassimoDellAnteprima = 524'288;

// The picked picture as the stored profile photo: decoded within 1280, then square, resampled
// and encoded; `foto_non_valida` for anything that does not read.
[[nodiscard]] std::expected<Bytes, ClientError> prepare_profile_jpeg(ByteView bytes);

}  // namespace qv::client
