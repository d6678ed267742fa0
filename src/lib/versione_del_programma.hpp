#pragma once

#include <string_view>

namespace qv::desktop {

// The version of this program: what its updates are weighed against and its fault reports name.
inline constexpr std::string_view kVersioneDelProgramma = "0.1.0";

}  // namespace qv::desktop
