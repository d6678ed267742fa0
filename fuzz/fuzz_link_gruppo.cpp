// Group-link texts of all three forms: every text reads or fails with an invite error, and a
// link that reads writes again in its long form, which reads back to the same link.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/protocol/nomi_e_link/link_gruppo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qv::protocol::ProtocolError;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto door = qv::protocol::parse_group_link_porta(text);
  if (!door && door.error().kind != ProtocolError::Kind::InvalidInvite) std::abort();
  auto link = qv::protocol::parse_group_link(text);
  if (!link) {
    if (link.error().kind != ProtocolError::Kind::InvalidInvite) std::abort();
    return 0;
  }
  auto again = qv::protocol::parse_group_link(qv::protocol::group_link_to_text(*link));
  if (!again || *again != *link) std::abort();
  return 0;
}
