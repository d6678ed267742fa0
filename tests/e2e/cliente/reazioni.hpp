#pragma once
// The driver's reaction commands: two toggles of one reaction handled at one instant, as a
// double click on the window's button hands them over; and the reactions a store holds.

#include <functional>
#include <map>
#include <string>

#include "storie.hpp"

namespace qv::e2e {

void add_reaction_commands(std::map<std::string, Azione, std::less<>>& tabella);

}  // namespace qv::e2e
