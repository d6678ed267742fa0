/*
 * Gives a sealed content's JSON text as bytes, copied unchanged from the string.
 */
#include "qv/protocol/records/sealed.hpp"

namespace qv::protocol {

Bytes sealed_content_to_json(const SealedContent& content) {
  auto text = json::to_json(content);
  return Bytes(text.begin(), text.end());
}

}  // namespace qv::protocol
