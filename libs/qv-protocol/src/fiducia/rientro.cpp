#include "qv/protocol/json/rientro.hpp"

#include "qv/protocol/json/declared.hpp"

template struct qv::protocol::json::DeclaredCodec<qv::protocol::RientroRequest>;

namespace qv::protocol {

std::string serialize_rientro_request(const RientroRequest& request) { return json::to_json(request); }

json::Result<RientroRequest> parse_rientro_request(std::string_view text) {
  return json::from_json<RientroRequest>(text);
}

}  // namespace qv::protocol
