// Message bodies from any bytes: from text as the store reads them, and from the held value
// in both forms as envelopes and nested bodies give them. A body that reads writes text that
// reads back to the same body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace json = qv::protocol::json;

namespace {

void require_round_trip(const qv::protocol::MessageBody& body) {
  const std::string text = qv::protocol::message_body_to_json(body);
  auto again = qv::protocol::message_body_from_json(text);
  if (!again || !(*again == body) || qv::protocol::message_body_to_json(*again) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto body = qv::protocol::message_body_from_json(text)) require_round_trip(*body);
  for (auto form : {json::ValueForm::Buffered, json::ValueForm::Parsed}) {
    auto held = json::parse_value(text, form);
    if (!held) continue;
    auto body = form == json::ValueForm::Parsed ? qv::protocol::read_message_body_from_value(*held)
                                                : qv::protocol::read_message_body_from_buffered(*held);
    if (body) require_round_trip(*body);
  }
  return 0;
}
