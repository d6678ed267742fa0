#pragma once
// The door to the one-to-one send entry as the send itself opens it.

#include <memory>

#include "qv/client/richiesta_di_invio.hpp"

namespace qv::client {

// `send_to_peer` on the engine's own handle.
std::shared_ptr<PortaDiInvio> sending_path();

}  // namespace qv::client
