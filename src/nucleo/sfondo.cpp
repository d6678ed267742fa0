#include "nucleo/sfondo.hpp"

namespace qv::desktop {

namespace {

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
      if (salvato->size() >= 2 && (*salvato)[1] < kTinteDiSfondo) return {TipoDiSfondo::Tinta, (*salvato)[1]};
      return {};
    case 3:
      if (wallpaper_photo_from_stored(salvato)) return {TipoDiSfondo::Foto, 0};
      return {};
    default: return {};
  }
}

}  // namespace qv::desktop
