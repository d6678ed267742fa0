#pragma once
// A line a window asks to put in the application log.

#include <string_view>

namespace qv::desktop::comandi {

// 1 to 200 bytes of printable ASCII, so that a window's line can neither forge nor break the
// log's lines.
bool loggable_line(std::string_view riga);

}  // namespace qv::desktop::comandi
