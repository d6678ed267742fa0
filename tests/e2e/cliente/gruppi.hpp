#pragma once
// The driver's group commands: this device's KeyPackages published, a group made, people added,
// a text sent, the groups listed with their members, a group's rows, and leaving it.

#include <functional>
#include <map>
#include <string>

#include "storie.hpp"

namespace qv::e2e {

void add_group_commands(std::map<std::string, Azione, std::less<>>& tabella);

}  // namespace qv::e2e
