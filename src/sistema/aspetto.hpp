#pragma once
// The main window's appearance: the system accent colour made readable on the page's light
// or dark background, the text colour to put on it, and the script that hands both and the
// backdrop marker to the page.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::desktop {

// 24 bits, red in the lowest byte, then green, then blue.
using Colore = std::uint32_t;

struct ValoriAspetto {
  bool dark = false;
  std::optional<Colore> accent;
  bool mica = false;
  bool operator==(const ValoriAspetto&) const = default;
};

// The appearance last applied to the main window: a managed state.
struct Aspetto {
  std::mutex mutex;
  ValoriAspetto valori;  // under mutex
};

// A DWORD of the user's window-manager settings; none where the system keeps none.
std::optional<std::uint32_t> read_dwm_dword(std::string_view nome);
// "AccentColor" as it stands, else "ColorizationColor" with red and blue exchanged.
std::optional<Colore> system_accent();
std::optional<Colore> accent_from_dwords(std::optional<std::uint32_t> accent_color,
                                         std::optional<std::uint32_t> colorization_color);

struct AccentoLeggibile {
  Colore accento = 0;
  Colore testo = 0;
  bool operator==(const AccentoLeggibile&) const = default;
};
AccentoLeggibile readable_accent(Colore accento, bool dark);

std::string appearance_script(const ValoriAspetto& aspetto);

}  // namespace qv::desktop
