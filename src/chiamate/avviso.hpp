#pragma once
// The title of the notification of a call that rings while its window is not in front.

#include <optional>
#include <string>
#include <string_view>

namespace qv::desktop::chiamate {

// A group call shows the group's name; a locked or hidden chat (or a core not there to ask)
// shows only the product's name; else the caller's name without its "#" tag.
std::string titolo_avviso_chiamata(const std::optional<std::string>& nome_gruppo, const std::optional<std::string>& peer,
                                   bool discreto);

}  // namespace qv::desktop::chiamate
