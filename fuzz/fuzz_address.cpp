// Address texts come from interface commands, stored rows and peers.

#include <cstdlib>
#include <string_view>

#include "qv/protocol/comune/address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto address = qv::protocol::parse_address(text);
  if (!address) {
    // Every refusal quotes a piece of the input.
    if (text.find(address.error().part) == std::string_view::npos) std::abort();
    return 0;
  }
  auto canonical = qv::protocol::address_to_text(*address);
  auto again = qv::protocol::parse_address(canonical);
  if (!again || *again != *address) std::abort();
  return 0;
}
