#include "qv/protocol/gruppi/gruppo.hpp"

#include "qv/protocol/json/declared.hpp"

template struct qv::protocol::json::DeclaredCodec<qv::protocol::GroupInfo>;

namespace qv::protocol {

Bytes serialize_group_info(const GroupInfo& group) { return to_bytes(json::to_json(group)); }

json::Result<GroupInfo> parse_group_info(ByteView text) { return json::from_json<GroupInfo>(as_text(text)); }

}  // namespace qv::protocol
