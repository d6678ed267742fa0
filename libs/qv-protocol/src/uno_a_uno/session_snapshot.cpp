#include "qv/protocol/uno_a_uno/session.hpp"

#include "qv/protocol/json/declared.hpp"

// The reader from JSON text is compiled apart (session_snapshot_lettura_testo.cpp), so that the two build
// in parallel.
template qv::protocol::json::Result<qv::protocol::SessionSnapshot>
qv::protocol::json::DeclaredCodec<qv::protocol::SessionSnapshot>::read(ValueReader&);
template void qv::protocol::json::DeclaredCodec<qv::protocol::SessionSnapshot>::write(Writer&, const qv::protocol::SessionSnapshot&);

namespace qv::protocol {

SecretBytes session_snapshot_to_json(const SessionSnapshot& snapshot) { return json::to_json_secret(snapshot); }

}  // namespace qv::protocol
