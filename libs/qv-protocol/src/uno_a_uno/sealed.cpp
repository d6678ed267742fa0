/*
 * Instantiates the JSON codec for sealed content and turns such content into the bytes of its JSON
 * text.
 */
#include "qv/protocol/uno_a_uno/sealed.hpp"

#include "qv/protocol/json/declared.hpp"

template struct qv::protocol::json::DeclaredCodec<qv::protocol::SealedContent>;

namespace qv::protocol {

Bytes sealed_content_to_json(const SealedContent& content) {
  auto text = json::to_json(content);
  return Bytes(text.begin(), text.end());
}

}  // namespace qv::protocol
