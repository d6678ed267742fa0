#pragma once
// The name that error texts show for a peer.

#include <string>
#include <string_view>

namespace qv::client {

// An address or a placeholder name becomes "Sconosciuto · " and its six-digit tag; any other
// text stays as it is.
std::string peer_label(std::string_view peer);

}  // namespace qv::client
