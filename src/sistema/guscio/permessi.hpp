#pragma once
// Which window may invoke which command: the shell asks before any handler runs.

#include <cstddef>
#include <string_view>

#include "sistema/guscio/guscio.hpp"

namespace qv::desktop::guscio {

// The whole label against a pattern where "*" stands for any text.
bool glob_match(std::string_view modello, std::string_view testo);

// Only pages of the application's own origin may invoke anything.
bool is_permitted(std::string_view nome, std::string_view finestra, std::string_view origine);

std::size_t permitted_names();

}  // namespace qv::desktop::guscio
