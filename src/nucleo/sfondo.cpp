/*
 * Converts a chat's wallpaper between what the interface chose and the bytes the store keeps.
 * Encoding refuses bad input with a message, while reading back never fails: it checks the stored
 * bytes again and falls back to the pattern, or to no photo. Both directions use the same JPEG
 * test.
 */
#include "nucleo/sfondo.hpp"

namespace qv::desktop {

namespace {

// Compares only the opening bytes ff d8 and the closing ff d9. The size comes first, so that
// size() - 2 cannot wrap below zero and the two pairs cannot overlap.
bool whole_jpeg(ByteView foto) {
  return foto.size() >= 4 && foto[0] == 0xff && foto[1] == 0xd8 && foto[foto.size() - 2] == 0xff &&
         foto[foto.size() - 1] == 0xd9;
}

}  // namespace

std::optional<Bytes> wallpaper_photo_from_stored(std::optional<ByteView> salvato) {
  if (!salvato || salvato->empty() || (*salvato)[0] != 3) return std::nullopt;
  const auto foto = salvato->subspan(1);
  if (!whole_jpeg(foto)) return std::nullopt;
  return Bytes(foto.begin(), foto.end());
}

SfondoLetto wallpaper_from_stored(std::optional<ByteView> salvato) {
  if (!salvato || salvato->empty()) return {};
  switch ((*salvato)[0]) {
    case 0: return {TipoDiSfondo::Nessuno, 0};
    case 2:
      // The size is tested before byte 1 is read: {2, 5} is tint 5, while {2, 6} and a lone {2}
      // read as the pattern.
      if (salvato->size() >= 2 && (*salvato)[1] < kTinteDiSfondo) return {TipoDiSfondo::Tinta, (*salvato)[1]};
      return {};
    case 3:
      if (wallpaper_photo_from_stored(salvato)) return {TipoDiSfondo::Foto, 0};
      return {};
    default: return {};
  }
}

std::expected<Bytes, std::string> encode_wallpaper(std::string_view tipo, std::optional<std::uint8_t> tinta,
                                                   std::optional<ByteView> foto) {
  constexpr std::size_t kMassimoFoto = 8'388'608;
  if (tipo == "trama") return Bytes{1};
  if (tipo == "tinta") {
    if (!tinta || *tinta >= kTinteDiSfondo) return std::unexpected(std::string("la tinta non c'e'"));
    return Bytes{2, *tinta};
  }
  if (tipo == "nessuno") return Bytes{0};
  if (tipo == "foto") {
    if (!foto) return std::unexpected(std::string("manca la foto"));
    if (!whole_jpeg(*foto)) return std::unexpected(std::string("la foto non e' un JPEG intero"));
    if (foto->size() > kMassimoFoto) return std::unexpected(std::string("la foto e' troppo grande"));
    Bytes out{3};
    out.insert(out.end(), foto->begin(), foto->end());
    return out;
  }
  return std::unexpected(std::string("tipo di sfondo sconosciuto"));
}

}  // namespace qv::desktop
