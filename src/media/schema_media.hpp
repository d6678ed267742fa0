#pragma once
// The scheme "morvane-media": the main window shows a registered item by its handle, typed by
// its own bytes, one byte range at a time for audio and video, and never stored by the
// webview. Every failure is an answer, never an error.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "media/registro_media.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop {

class Nucleo;

inline constexpr std::string_view kSchemaMedia = "morvane-media";

struct Tutto {
  bool operator==(const Tutto&) const = default;
};
struct Pezzo {
  std::uint64_t inizio = 0, fine = 0;  // inclusive
  bool operator==(const Pezzo&) const = default;
};
struct Fuori {
  bool operator==(const Fuori&) const = default;
};
using Intervallo = std::variant<Tutto, Pezzo, Fuori>;

Intervallo parse_byte_range(std::optional<std::string_view> intestazione, std::uint64_t totale);

struct RichiestaMedia {
  std::string metodo;
  std::string percorso;  // without the query
  std::optional<std::string> range;
  bool principale = false;  // from the main window
};

// The status and the three fixed headers.
guscio::RispostaSchema media_response_headers(int stato);
guscio::RispostaSchema empty_media_response(int stato);

// The item's plaintext through the open core, or nothing, whatever the reason.
std::optional<Bytes> media_access_check(const Nucleo* nucleo, const VoceMedia& voce);

using AccessoAiMedia = std::function<std::optional<Bytes>(const VoceMedia&)>;

// `registro`: the managed registry, null when none is managed; a request from another window
// is looked up in an empty one.
guscio::RispostaSchema media_scheme_request(const RichiestaMedia& richiesta, RegistroMedia* registro,
                                            const AccessoAiMedia& accesso, const std::function<std::uint64_t()>& adesso_ms);

}  // namespace qv::desktop
