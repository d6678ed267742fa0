#include "qv/protocol/servizio/frames.hpp"

#include "qv/protocol/json/declared.hpp"

// The client frame's codec is compiled apart (client_frame_codec.cpp), so that the two build in parallel.
template struct qv::protocol::json::DeclaredCodec<qv::protocol::ServerFrame>;

namespace qv::protocol {

json::Result<ServerFrame> parse_server_frame(std::string_view text) { return json::from_json<ServerFrame>(text); }

void serialize_client_frame(json::Writer& out, const ClientFrame& frame) { json::Codec<ClientFrame>::write(out, frame); }

std::string client_frame_to_json(const ClientFrame& frame) { return json::to_json(frame); }

json::Result<ClientFrame> parse_client_frame(std::string_view text) { return json::from_json<ClientFrame>(text); }

json::Result<ClientFrame> read_client_frame(const json::Value& value) {
  return json::from_value<ClientFrame>(value, json::ValueForm::Buffered);
}

}  // namespace qv::protocol
