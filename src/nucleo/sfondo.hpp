#pragma once
// A chat's wallpaper as the store keeps it: the first byte is the kind (0 none, 1 pattern,
// 2 and an index a tint, 3 and a JPEG file a photo).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv::desktop {

enum class TipoDiSfondo : std::uint8_t { Nessuno, Trama, Tinta, Foto };

struct SfondoLetto {
  TipoDiSfondo tipo = TipoDiSfondo::Trama;
  std::uint8_t tinta = 0;  // for Tinta
  bool operator==(const SfondoLetto&) const = default;
};

inline constexpr std::uint8_t kTinteDiSfondo = 6;

// The JPEG of a photo wallpaper, only when what follows the kind is a whole JPEG file.
std::optional<Bytes> wallpaper_photo_from_stored(std::optional<ByteView> salvato);
// What the view shows: anything missing, empty or unknown, a tint past the last and a photo
// that is not a whole JPEG read as the pattern.
SfondoLetto wallpaper_from_stored(std::optional<ByteView> salvato);

// The stored form of what the interface chose: the kind's name, a tint index below 6, a whole
// JPEG of at most 8 MiB; otherwise the text that says what is wrong.
std::expected<Bytes, std::string> encode_wallpaper(std::string_view tipo, std::optional<std::uint8_t> tinta,
                                                   std::optional<ByteView> foto);

}  // namespace qv::desktop
