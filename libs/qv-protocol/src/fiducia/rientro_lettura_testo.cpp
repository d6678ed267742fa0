// The reader of the re-entry request from JSON text, compiled apart from its other forms so that
// they build in parallel.
#include "qv/protocol/fiducia/rientro.hpp"
#include "qv/protocol/json/declared.hpp"

template qv::protocol::json::Result<qv::protocol::RientroRequest>
qv::protocol::json::DeclaredCodec<qv::protocol::RientroRequest>::read(TextReader&);
