/*
 * Finds the accent colour, shifts it until it can be read on the page's background, and writes the
 * script that hands it to the page as CSS properties. A Colore keeps red in its lowest byte, then
 * green, then blue, and the top byte is dropped on reading. Here read_dwm_dword finds nothing, so
 * system_accent gives none.
 */
#include "sistema/aspetto.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace qv::desktop {

namespace {

constexpr double kContrasto = 4.5;
constexpr Colore kBianco = 0xffffff;
constexpr Colore kSfondoScuro = 0x1a1717;  // red 0x17, green 0x17, blue 0x1a

int channel(Colore c, int i) { return static_cast<int>((c >> (8 * i)) & 0xffu); }

// Relative luminance as WCAG defines it, from 0 for black to 1 for white: each channel is made
// linear before it is weighted.
double luminance(Colore c) {
  constexpr double pesi[3] = {0.2126, 0.7152, 0.0722};
  double l = 0;
  for (int i = 0; i < 3; ++i) {
    const double v = channel(c, i) / 255.0;
    l += pesi[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return l;
}

double contrast(Colore a, Colore b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each step goes 2% of the way to the target, which step 50 reaches: a channel of 100 going to 255
// is 131 at step 10, since 155 * 10 * 0.02 is 31.
Colore mix(Colore accento, int bersaglio, int passo) {
  Colore fuori = 0;
  for (int i = 0; i < 3; ++i) {
    const int a = channel(accento, i);
    const double v = std::round((bersaglio - a) * passo * 0.02 + a);
    fuori |= static_cast<Colore>(std::clamp(static_cast<int>(v), 0, 255)) << (8 * i);
  }
  return fuori;
}

std::string css(Colore c) { return fmt::format("#{:02x}{:02x}{:02x}", channel(c, 0), channel(c, 1), channel(c, 2)); }

}  // namespace

// No registry here: the desktop's settings of the window manager are not read.
std::optional<std::uint32_t> read_dwm_dword(std::string_view) { return std::nullopt; }

std::optional<Colore> accent_from_dwords(std::optional<std::uint32_t> accent_color,
                                         std::optional<std::uint32_t> colorization_color) {
  if (accent_color) return *accent_color & 0xffffffu;
  if (colorization_color) {
    const auto c = *colorization_color;
    // This value has red and blue the other way round, so they are swapped: 0xc4112233 becomes
    // 0x332211.
    return ((c >> 16) & 0xffu) | (c & 0xff00u) | ((c & 0xffu) << 16);
  }
  return std::nullopt;
}

std::optional<Colore> system_accent() {
  return accent_from_dwords(read_dwm_dword("AccentColor"), read_dwm_dword("ColorizationColor"));
}

AccentoLeggibile readable_accent(Colore accento, bool dark) {
  const Colore sfondo = dark ? kSfondoScuro : kBianco;
  const int bersaglio = dark ? 255 : 0;
  Colore candidato = accento;
  // An accent with enough contrast passes unchanged. Each step mixes from the original accent, not
  // from the last candidate, so rounding does not add up; step 50 is pure white or black, which is
  // enough on either background.
  for (int passo = 1; passo <= 50 && contrast(candidato, sfondo) < kContrasto; ++passo) {
    candidato = mix(accento, bersaglio, passo);
  }
  // 1.05 is white's luminance plus 0.05. Where white text misses 4.5, the luminance is above about
  // 0.18 and black text exceeds it.
  const bool testo_bianco = 1.05 / (luminance(candidato) + 0.05) >= kContrasto;
  return {candidato, testo_bianco ? kBianco : 0u};
}

std::string appearance_script(const ValoriAspetto& aspetto) {
  std::string s = "(function(){var a=function(){var r=document.documentElement;";
  // Both outcomes are written out, here and for the accent, so that running a new script on the
  // same page clears what an earlier one set.
  s += aspetto.mica ? "r.dataset.mica=\"1\";" : "delete r.dataset.mica;";
  if (aspetto.accent) {
    const auto leggibile = readable_accent(*aspetto.accent, aspetto.dark);
    s += "r.style.setProperty(\"--accento\",\"" + css(leggibile.accento) + "\");r.style.setProperty(\"--su-accento\",\"" +
         css(leggibile.testo) + "\");";
  } else {
    s += "r.style.removeProperty(\"--accento\");r.style.removeProperty(\"--su-accento\");";
  }
  // The script may run before the document has a root element; it then waits for the first one,
  // stops observing and applies the values once.
  s += "};if(document.documentElement){a()}else{new MutationObserver(function(_,o){if(document.documentElement){o."
       "disconnect();a()}}).observe(document,{childList:true})}})();";
  return s;
}

}  // namespace qv::desktop
