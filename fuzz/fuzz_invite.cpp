// Invite texts as pasted: every text reads or fails with an invite error, and a text that
// reads writes again in forms that read back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/crypto/signature.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto invite = qv::protocol::parse_invite(text);
  if (!invite) {
    if (invite.error().kind != qv::protocol::ProtocolError::Kind::InvalidInvite) std::abort();
    return 0;
  }
  auto again = qv::protocol::parse_invite(qv::protocol::invite_to_text(*invite));
  if (!again || *again != *invite) std::abort();
  // The long form does not check the verifying key; the compact form does.
  bool valid_key = qv::crypto::verifying_key_from_bytes(invite->identity.verifying).has_value();
  if (auto compact = qv::protocol::invite_to_compact_text(*invite); compact && valid_key) {
    if (!qv::protocol::parse_invite(*compact)) std::abort();
  }
  return 0;
}
