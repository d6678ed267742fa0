#pragma once
// The main window's exclusion from screen capture, as the protection rules switch it.

#include <expected>
#include <string>

#include "sistema/guscio/guscio.hpp"

namespace qv::desktop {

// Switches a window's exclusion from capture. A failure to switch it on hides the window: what
// should not be seen is not left on show. Where the system has no exclusion the answer says so
// and the window stays.
std::expected<guscio::Catture, std::string> proteggi_o_nascondi(guscio::Guscio& finestre, std::string_view etichetta,
                                                                bool on);

// The same for the main window, which must exist.
std::expected<guscio::Catture, std::string> main_window_capture(guscio::Guscio& finestre, bool on);
// The same switch as the capture rule uses it: whether the window is really excluded now (false
// where the system has no exclusion); without windows it finds no main window.
std::expected<bool, std::string> switch_main_window_capture(guscio::Guscio* finestre, bool on);

}  // namespace qv::desktop
