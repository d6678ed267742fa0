#pragma once
// The driver's call log commands: the end of an unanswered call sent to a contact, the log's
// entries (as history rows, "riga …", which the driver gathers before the answer), its unseen
// count, and marking it seen.

#include <functional>
#include <map>
#include <string>

#include "storie.hpp"

namespace qv::e2e {

void add_call_log_commands(std::map<std::string, Azione, std::less<>>& tabella);

}  // namespace qv::e2e
