#pragma once
// The labels of this program's windows: the one main window, and a call window per call.

#include <string_view>

namespace qv::desktop {

inline constexpr std::string_view kFinestraPrincipale = "principale";
inline constexpr std::string_view kFinestreDiChiamata = "chiamata-*";

}  // namespace qv::desktop
