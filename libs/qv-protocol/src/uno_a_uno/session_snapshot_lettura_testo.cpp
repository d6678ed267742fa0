// The reader of the session snapshot from JSON text, compiled apart from its other forms so that
// they build in parallel.
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/protocol/json/declared.hpp"

template qv::protocol::json::Result<qv::protocol::SessionSnapshot>
qv::protocol::json::DeclaredCodec<qv::protocol::SessionSnapshot>::read(TextReader&);
