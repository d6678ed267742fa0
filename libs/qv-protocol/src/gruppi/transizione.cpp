/*
 * Converts transitions to and from JSON text; writing can fail too, so both directions return a
 * Result.
 */
#include "qv/protocol/gruppi/transizione.hpp"

#include "qv/protocol/json/declared.hpp"

// Instantiates all the codec's members here.
template struct qv::protocol::json::DeclaredCodec<qv::protocol::Transizione>;

namespace qv::protocol {

json::Result<std::string> serialize_transizione_json(const Transizione& t) { return json::to_json_checked(t); }

json::Result<Transizione> parse_transizione_json(std::string_view text) { return json::from_json<Transizione>(text); }

}  // namespace qv::protocol
