/*
 * Turns a pending record into JSON kept in secret bytes, and parses such text back.
 */
#include "qv/protocol/fiducia/in_sospeso.hpp"

namespace qv::protocol {

SecretBytes serialize_in_sospeso(const InSospeso& pending) { return json::to_json_secret(pending); }

json::Result<InSospeso> parse_in_sospeso(ByteView text) { return json::from_json<InSospeso>(as_text(text)); }

}  // namespace qv::protocol
