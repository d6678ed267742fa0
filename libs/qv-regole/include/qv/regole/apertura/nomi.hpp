#pragma once
// The name under which a received file is saved on Windows.

#include <string>
#include <string_view>

#include "qv/regole/apertura/apertura.hpp"

namespace qv::regole {

inline constexpr std::string_view kNomeDiRiserva = "allegato";

// A legal Windows name, cleaned of characters that can disguise it, ending in the verdict's
// extension whatever the received name said.
std::string windows_safe_file_name(std::string_view name, const EsitoApertura& verdict);

}  // namespace qv::regole
