#pragma once
// The lists of people as the list commands show them: without members under discretion, and as
// the reply's JSON.

#include <vector>

#include "qv/protocol/json/value.hpp"
#include "viste/liste.hpp"

namespace qv::desktop {

class Nucleo;

// Members in the order id, nome, membri.
protocol::json::Value liste_json(const std::vector<Lista>& liste);

// A member whose chat is hidden or locked, or whose discretion does not read, is left out.
std::vector<Lista> without_discreet_members(const Nucleo& nucleo, std::vector<Lista> liste);

}  // namespace qv::desktop
