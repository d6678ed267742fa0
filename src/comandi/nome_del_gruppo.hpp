#pragma once
// A group's name as the interface typed it, cleaned as every shown text is.

#include <string>
#include <string_view>

#include "qv/varco/guaio.hpp"

namespace qv::desktop {

// Nothing visible left: `gruppo_senza_nome`.
[[nodiscard]] varco::Esito<std::string> cleaned_group_name(std::string_view name);

}  // namespace qv::desktop
