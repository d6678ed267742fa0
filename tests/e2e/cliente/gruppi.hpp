#pragma once
// The driver's group commands: this device's KeyPackages published, a group made, people added,
// a text, a file, a reaction, a poll or a vote sent, a file saved, a member removed, the groups
// listed with their members and epoch, a group's rows, and leaving it.

#include <functional>
#include <map>
#include <string>

#include "storie.hpp"

namespace qv::e2e {

void add_group_commands(std::map<std::string, Azione, std::less<>>& tabella);
// Before the session: the group delivery that `gruppo-sigilla-anche` adds devices to.
void install_group_delivery(client::Client& client);

}  // namespace qv::e2e
