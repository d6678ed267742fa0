#pragma once
// The interface's choices for silencing a chat or a group, and the end each one gives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::desktop {

enum class SceltaSilenzio : std::uint8_t { Off, OttoOre, UnaSettimana, Sempre };

// Byte for byte "off", "8_ore", "1_settimana" or "sempre"; none for any other text.
std::optional<SceltaSilenzio> parse_silenzio_choice(std::string_view testo);
// Counted from `now_ms`; none for off, which ends the silence.
std::optional<std::uint64_t> mute_end(SceltaSilenzio scelta, std::uint64_t now_ms);
// "silenzio sconosciuto: " and the text.
std::string unknown_silenzio_text(std::string_view testo);

}  // namespace qv::desktop
