#pragma once
// What the call window's media stack reports, turned into the call's inputs after the checks
// its texts must pass. The window command and the native media layer share it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv::desktop {

class Nucleo;
struct Chiamate;

namespace chiamate {

struct SegnaleDellaFinestra {
  std::string cosa;
  std::uint64_t conn = 0;
  std::uint64_t op = 0;
  bool ok = false;
  std::optional<std::string> testo;
  std::optional<std::string> mid;
  // A local candidate comes as its members: `testo` its line, `mid` its media's id, and this.
  std::optional<std::uint64_t> indice;
};

inline constexpr std::string_view kSegnaleSconosciuto = "segnale della chiamata sconosciuto: ";

// True when the signal reached the router (or ended an ICE restart), false when its check
// kept it back; an unknown name is an error. `nucleo` is where the checks log, if any.
std::expected<bool, std::string> report_window_signal(Chiamate& chiamate, Nucleo* nucleo, SegnaleDellaFinestra segnale);

}  // namespace chiamate
}  // namespace qv::desktop
