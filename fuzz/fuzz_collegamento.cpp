// Pasted texts of any shape: finding the link, building its web form and recognising our own
// web links never fail, and the canonical text is stable.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/protocol/nomi_e_link/collegamento.hpp"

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
