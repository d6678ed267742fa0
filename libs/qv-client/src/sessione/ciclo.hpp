#pragma once
// The session loop, which `session_with_service` makes: connects and authenticates, does the
// work due at every new session, then keeps the socket alive with the heartbeat and the call
// probe, flushes the outbox when nudged, hands the service's frames to their handler, and ends
// in the ways the interface is told of. It never reconnects by itself.

#include "qv/client/sessione.hpp"

namespace qv::client {

// Asks the running session whether the service still answers: a frame must come within 6 s.
void request_call_probe(Engine& engine);

}  // namespace qv::client
