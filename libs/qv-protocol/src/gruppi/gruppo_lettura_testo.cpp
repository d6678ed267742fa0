// The reader of the group record from JSON text, compiled apart from its other forms so that
// they build in parallel.
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/json/declared.hpp"

template qv::protocol::json::Result<qv::protocol::GroupInfo>
qv::protocol::json::DeclaredCodec<qv::protocol::GroupInfo>::read(TextReader&);
