#include "qv/protocol/messaggi/message_body.hpp"

#include "qv/protocol/json.hpp"
#include "qv/protocol/json/declared.hpp"

template struct qv::protocol::json::DeclaredCodec<qv::protocol::MessageBody>;

namespace qv::protocol {

std::string_view message_body_kind(const MessageBody& body) {
  return json::Tagged<MessageBody>::tags[body.value.index()];
}

void write_message_body(json::Writer& out, const MessageBody& body) { json::Codec<MessageBody>::write(out, body); }

void write_message_body_members(json::Writer& out, const MessageBody& body) {
  json::TaggedCodec<MessageBody>::write_members(out, body);
}

std::string message_body_to_json(const MessageBody& body) { return json::to_json(body); }

json::Result<MessageBody> message_body_from_json(std::string_view text) { return json::from_json<MessageBody>(text); }

json::Result<MessageBody> read_message_body_from_value(const json::Value& value) {
  return json::from_value<MessageBody>(value, json::ValueForm::Parsed);
}

json::Result<MessageBody> read_message_body_from_buffered(const json::Value& value) {
  return json::from_value<MessageBody>(value, json::ValueForm::Buffered);
}

}  // namespace qv::protocol
