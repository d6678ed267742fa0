/*
 * Draws a body of one given kind by filling its variant through pick().
 */
#include "message_body_gen.hpp"

namespace qv::protocol::test {

MessageBody BodyGen::kind(std::size_t index, int depth) {
  MessageBody body;
  pick(body.value, index, depth);
  return body;
}

}  // namespace qv::protocol::test
