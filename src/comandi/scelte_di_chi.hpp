#pragma once
// The three words of "who may": "nessuno", "conosciuti", "chiunque", and their codes 0, 1, 2.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::desktop {

inline constexpr std::string_view kSceltaCheNonEsiste = "questa scelta non esiste";

// The word exactly as written, no case folded and no blank trimmed.
std::optional<std::uint8_t> code_of_chi(std::string_view parola);
std::string_view word_of_chi(std::uint8_t codice);

}  // namespace qv::desktop
