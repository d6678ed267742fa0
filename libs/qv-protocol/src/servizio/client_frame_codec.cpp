// The client frame's codec, compiled apart from the server frame's so that they build in
// parallel.
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/json/declared.hpp"

template struct qv::protocol::json::DeclaredCodec<qv::protocol::ClientFrame>;
