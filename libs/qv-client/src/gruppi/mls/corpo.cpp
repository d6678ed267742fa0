/*
 * Converts a group body to JSON bytes and back, and holds the explicit instantiation of the codec
 * that corpo.hpp declares extern.
 */
#include "gruppi/mls/corpo.hpp"

#include "qv/protocol/json/declared.hpp"

template struct qv::protocol::json::DeclaredCodec<qv::client::gruppi::mls::GroupBody>;

namespace qv::client::gruppi::mls {

Bytes serialize_group_body(const GroupBody& body) { return to_bytes(protocol::json::to_json(body)); }

protocol::json::Result<GroupBody> parse_group_body(ByteView plaintext) {
  return protocol::json::from_json<GroupBody>(as_text(plaintext));
}

}  // namespace qv::client::gruppi::mls
