#pragma once
// The own profile photo from a decoded picture: its centred square, brought down to at most
// 640 pixels a side with a Lanczos3 filter, and encoded as a JPEG that fits the photo limit
// at the highest of a few quality steps.

#include <cstdint>
#include <expected>

#include "qv/client/allegati.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::client {

ImmagineRgb centre_square(const ImmagineRgb& immagine);
// Separable: the vertical pass into floating-point samples, then the horizontal pass, each
// output sample rounded and clamped once, at the end.
ImmagineRgb resize_lanczos3(const ImmagineRgb& immagine, std::uint32_t larghezza, std::uint32_t altezza);
// `foto_non_valida` when no quality step fits the limit or the result is not a valid photo.
[[nodiscard]] std::expected<Bytes, ClientError> profile_photo_from_pixels(const ImmagineRgb& immagine);

}  // namespace qv::client
