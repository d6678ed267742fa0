/*
 * Refuses text that is not valid UTF-8, either a single string or every text in a message body,
 * with the same InvalidUtf8 error for both.
 */
#include "qv/client/messaggi/testi.hpp"

#include "qv/client/errore/conversioni.hpp"
#include "qv/protocol/comune/utf8.hpp"
#include "qv/protocol/json/writer.hpp"

namespace qv::client {

namespace {

ClientError not_utf8() { return client_error_from_protocol(protocol::ProtocolError(protocol::ProtocolError::Kind::InvalidUtf8)); }

}  // namespace

std::expected<void, ClientError> check_utf8(std::string_view text) {
  if (protocol::is_utf8(text)) return {};
  return std::unexpected(not_utf8());
}

std::expected<void, ClientError> check_body_utf8(const protocol::MessageBody& body) {
  // The writer finds a bad text wherever the body holds one.
  protocol::json::Writer w;
  // The JSON is written only for this check and then dropped.
  w.begin_object();
  protocol::write_message_body_members(w, body);
  w.end_object();
  if (w.invalid_utf8_at()) return std::unexpected(not_utf8());
  return {};
}

}  // namespace qv::client
