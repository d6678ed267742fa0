#pragma once
// The application's identifier: the name under which the desktop knows the program (its data
// folder, its autostart entry, its notifications). Never to change: what earlier versions made
// is found under it.

#include <string_view>

namespace qv::desktop {

inline constexpr std::string_view kIdApplicazione = "it.morvane.desktop";

}  // namespace qv::desktop
