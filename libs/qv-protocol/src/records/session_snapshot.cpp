#include "qv/protocol/records/session_snapshot.hpp"

namespace qv::protocol {

SecretBytes session_snapshot_to_json(const SessionSnapshot& snapshot) { return json::to_json_secret(snapshot); }

}  // namespace qv::protocol
