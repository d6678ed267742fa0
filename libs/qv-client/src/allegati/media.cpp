/*
 * Prepares and empties the media folder, and draws the number from which upload ids start.
 */
#include "qv/client/allegati/media.hpp"

namespace qv::client {

MediaStore media_store_new(std::optional<std::filesystem::path> cartella) {
  if (cartella) {
    std::error_code ignored;
    std::filesystem::create_directories(*cartella, ignored);
  }
  MediaStore media;
  media.cartella = std::move(cartella);
  return media;
}

std::expected<void, ClientError> reset_media_folder(MediaStore& media) {
  // The counter moves even without a folder or when the deletion fails.
  media.contatore->fetch_add(1);
  if (!media.cartella) return {};
  std::error_code ec;
  std::filesystem::remove_all(*media.cartella, ec);
  if (ec) return std::unexpected(errore<Codice::backup>("i media non si sono cancellati: " + ec.message()));
  std::filesystem::create_directories(*media.cartella, ec);
  if (ec) return std::unexpected(errore<Codice::backup>("la cartella dei media non si rifa: " + ec.message()));
  return {};
}

std::uint64_t first_upload_id(RandomSource& rng) {
  // Results run from 2^32 to 2^52 - 2^32 - 1: the largest remainder, 2^52 - 2^33 - 1, plus 2^32.
  constexpr std::uint64_t kModulo = (std::uint64_t{1} << 52) - (std::uint64_t{1} << 33);
  constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
  std::uint64_t r = 0;
  for (std::uint8_t b : rng.array<8>()) r = (r << 8) | b;
  return r % kModulo + kBase;
}

}  // namespace qv::client
