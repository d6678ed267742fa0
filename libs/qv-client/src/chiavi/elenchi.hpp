#pragma once
// Our own account's signed device list: the peers whose access key the service refused, and a
// stored list's text read back.

#include <optional>
#include <set>
#include <string>

#include "qv/client/chiavi.hpp"

namespace qv::client {

// Address texts; emptied when the account re-enters on another device.
using ChiaviDAccessoRifiutate = std::set<std::string>;

std::optional<protocol::SignedDeviceList> device_list_from_text(const std::optional<std::string>& text);

}  // namespace qv::client
