#pragma once
// The decoders besides JPEG's, each held to the same limits before it allocates a picture, and
// what every decoder shares: the EXIF orientation, alpha onto white, saturating sizes.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>

#include "allegati/decodifica.hpp"

namespace qv::client::immagini {

struct Decodificata {
  ImmagineRgb immagine;
  // 1 (upright) when the file declares none or a value outside 1 to 8.
  std::uint16_t orientamento = 1;
};

inline constexpr std::uint64_t kSaturo = std::numeric_limits<std::uint64_t>::max();
inline std::uint64_t per(std::uint64_t a, std::uint64_t b) { return a != 0 && b > kSaturo / a ? kSaturo : a * b; }
inline std::uint64_t piu(std::uint64_t a, std::uint64_t b) { return b > kSaturo - a ? kSaturo : a + b; }

// The orientation entry of the first image directory of a TIFF block (EXIF data, with or
// without its "Exif" prefix); none when the data does not say.
std::optional<std::uint16_t> exif_orientation(ByteView exif);
// 8-bit RGBA, row after row, composited onto white.
ImmagineRgb flatten_to_rgb_on_white(std::uint32_t larghezza, std::uint32_t altezza, ByteView rgba);

[[nodiscard]] std::expected<Decodificata, ImageFailure> decode_png(ByteView bytes);
// The first frame, on the canvas the file declares.
[[nodiscard]] std::expected<Decodificata, ImageFailure> decode_gif(ByteView bytes);
[[nodiscard]] std::expected<Decodificata, ImageFailure> decode_webp(ByteView bytes);

}  // namespace qv::client::immagini
