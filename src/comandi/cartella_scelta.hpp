#pragma once
// Where a file the user picked in a save dialog may go: a file in an existing folder outside
// this program's data, so that nothing written there can take the place of the program's own, and
// no file of the store's, wherever it is reached from.

#include <expected>
#include <filesystem>
#include <string>

#include "nucleo/percorsi.hpp"

namespace qv::desktop {

// The folder the file goes into, as chosen, or why it cannot be used.
std::expected<std::filesystem::path, std::string> checked_parent(const std::filesystem::path& scelto,
                                                                 const Percorsi& percorsi);

}  // namespace qv::desktop
