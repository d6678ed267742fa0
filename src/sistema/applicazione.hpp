#pragma once
// The application's identifier: the name under which the desktop knows the program (its
// autostart entry, its notifications). Never to change: entries made by earlier versions
// are found under it.

#include <string_view>

namespace qv::desktop {

inline constexpr std::string_view kIdApplicazione = "app.morvane.desktop";

}  // namespace qv::desktop
