#include "qv/protocol/gruppi/gruppo.hpp"

#include "qv/protocol/json/declared.hpp"

// The reader from JSON text is compiled apart (gruppo_lettura_testo.cpp), so that the two build
// in parallel.
template qv::protocol::json::Result<qv::protocol::GroupInfo>
qv::protocol::json::DeclaredCodec<qv::protocol::GroupInfo>::read(ValueReader&);
template void qv::protocol::json::DeclaredCodec<qv::protocol::GroupInfo>::write(Writer&, const qv::protocol::GroupInfo&);

namespace qv::protocol {

Bytes serialize_group_info(const GroupInfo& group) { return to_bytes(json::to_json(group)); }

json::Result<GroupInfo> parse_group_info(ByteView text) { return json::from_json<GroupInfo>(as_text(text)); }

}  // namespace qv::protocol
