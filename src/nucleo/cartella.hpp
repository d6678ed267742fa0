#pragma once
// The data folder made ready at every opening of the engine: only the user may enter it,
// "tmp" starts empty, the webview's folder is emptied when a marker asks for it.

#include <functional>
#include <string_view>

#include "lib/fatto.hpp"
#include "nucleo/percorsi.hpp"

namespace qv::desktop {

Fatto webview_folder_housekeeping(const Percorsi& percorsi, const std::function<void(std::string_view)>& log);

}  // namespace qv::desktop
