#pragma once
// The update manifest that the maker's site serves, and the update it offers this program.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv::desktop {

// What the manifest announces for this platform.
struct Aggiornamento {
  std::string versione;
  std::string url;
  // The base64 of the whole minisign signature file of the installer.
  std::string firma;
  std::optional<std::string> note;
  std::optional<std::string> data;

  bool operator==(const Aggiornamento&) const = default;
};

// The platform entry the manifest is read for.
inline constexpr std::string_view kPiattaforma = "windows-x86_64";

// The update the manifest offers over the installed version, or none when it offers nothing
// newer. Failures: "manifesto illeggibile: {}", "versione illeggibile: {}",
// "il manifesto non ha windows-x86_64".
[[nodiscard]] std::expected<std::optional<Aggiornamento>, std::string> offered_update(std::string_view manifesto,
                                                                                      std::string_view installata);

}  // namespace qv::desktop
