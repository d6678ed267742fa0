#include "qv/protocol/fiducia/rientro.hpp"

#include "qv/protocol/json/declared.hpp"

// The reader from JSON text is compiled apart (rientro_lettura_testo.cpp), so that the two build
// in parallel.
template qv::protocol::json::Result<qv::protocol::RientroRequest>
qv::protocol::json::DeclaredCodec<qv::protocol::RientroRequest>::read(ValueReader&);
template void qv::protocol::json::DeclaredCodec<qv::protocol::RientroRequest>::write(Writer&, const qv::protocol::RientroRequest&);

namespace qv::protocol {

std::string serialize_rientro_request(const RientroRequest& request) { return json::to_json(request); }

json::Result<RientroRequest> parse_rientro_request(std::string_view text) {
  return json::from_json<RientroRequest>(text);
}

}  // namespace qv::protocol
