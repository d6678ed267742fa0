#pragma once
// The peer of a resolution as its events name it.

#include <string>

#include "qv/client/chiavi.hpp"

namespace qv::client {

// The address text for an address, the name itself for a username.
std::string peer_label(const PeerRef& peer);

}  // namespace qv::client
