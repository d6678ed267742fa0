/*
 * Instantiates the session snapshot's codec here and writes a snapshot with the secret writer, as
 * SecretBytes.
 */
#include "qv/protocol/records/session_snapshot.hpp"

#include "qv/protocol/json/declared.hpp"

template struct qv::protocol::json::DeclaredCodec<qv::protocol::SessionSnapshot>;

namespace qv::protocol {

SecretBytes session_snapshot_to_json(const SessionSnapshot& snapshot) { return json::to_json_secret(snapshot); }

}  // namespace qv::protocol
