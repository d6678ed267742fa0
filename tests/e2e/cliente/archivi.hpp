#pragma once
// The driver's archive commands: the account exported for a purpose to a path, sealed when a
// passphrase follows, and an archive of the account imported from a path.

#include <functional>
#include <map>
#include <string>

#include "storie.hpp"

namespace qv::e2e {

void add_archive_commands(std::map<std::string, Azione, std::less<>>& tabella);

}  // namespace qv::e2e
