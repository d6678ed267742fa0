// Pasted texts of any shape: finding the link, building its web form and recognising our own
// web links never fail, and the canonical text is stable.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "people.hpp"
#include "seeds.hpp"

std::vector<qv::Bytes> qv::fuzz::seeds() {
  const qv::protocol::Invite invite{address_of(1), qv::protocol::identity_public_keys(identity_of("anna")), "Anna", "anna",
                                    0, std::nullopt};
  const auto text = qv::protocol::invite_to_compact_text(invite).value();
  const auto web = qv::protocol::link_to_web_url(text);
  return {to_bytes(text), to_bytes(web), to_bytes("guarda qui: " + web + " e dimmi")};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qv::protocol::is_own_web_link(text);
  qv::protocol::link_to_web_url(text);
  if (auto link = qv::protocol::parse_shared_link(text)) {
    auto again = qv::protocol::canonical_link_text(*link);
    if (!again) std::abort();
  }
  return 0;
}
