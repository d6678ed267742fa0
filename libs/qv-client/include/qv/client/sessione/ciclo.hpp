#pragma once
// The session loop: connects and authenticates, does the work due at every new session, then
// keeps the socket alive with the heartbeat and the call probe, flushes the outbox when
// nudged, hands the service's frames to their handler, and ends in the ways the interface is
// told of. It never reconnects by itself.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/sessione.hpp"
#include "qv/trasporto/nativo/presa.hpp"

namespace qv::client {

struct Engine;
class PassiDellaSessione;

std::shared_ptr<SessionLoop> session_with_service(std::shared_ptr<PassiDellaSessione> passi,
                                                  trasporto::ConnettoreDiPrese connettore);

// Asks the running session whether the service still answers: a frame must come within 6 s.
void request_call_probe(Engine& engine);

}  // namespace qv::client
