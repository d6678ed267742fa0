#pragma once
// What keeps a wrapped store key from opening on another PC: the TPM, the session's Secret
// Service, or only our stand-in in the data folder, which a copy of the folder carries along.

#include <cstdint>
#include <string_view>

namespace qv::desktop {

enum class Riparo : std::uint8_t { Ignoto, Sostituto, SecretService, Tpm };

// The stable code the interface reads.
constexpr std::string_view riparo_codice(Riparo riparo) {
  switch (riparo) {
    case Riparo::Tpm: return "tpm";
    case Riparo::SecretService: return "secret_service";
    case Riparo::Sostituto: return "sostituto";
    case Riparo::Ignoto: break;
  }
  return "ignoto";
}

// As the log names it, after "dal".
constexpr std::string_view riparo_nome(Riparo riparo) {
  switch (riparo) {
    case Riparo::Tpm: return "TPM";
    case Riparo::SecretService: return "Secret Service della sessione";
    case Riparo::Sostituto: return "sostituto nella cartella dei dati";
    case Riparo::Ignoto: break;
  }
  return "nulla di noto";
}

// Stronger protections compare greater.
constexpr bool piu_forte(Riparo a, Riparo b) { return static_cast<std::uint8_t>(a) > static_cast<std::uint8_t>(b); }

}  // namespace qv::desktop
