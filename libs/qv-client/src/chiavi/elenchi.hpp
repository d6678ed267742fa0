#pragma once
// Our own account's signed device list: the peers whose access key the service refused.

#include <set>
#include <string>

#include "qv/client/chiavi.hpp"

namespace qv::client {

// Address texts; emptied when the account re-enters on another device.
using ChiaviDAccessoRifiutate = std::set<std::string>;

}  // namespace qv::client
