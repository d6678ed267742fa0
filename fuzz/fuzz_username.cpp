// Usernames as typed, pasted or received: normalising never fails but with an error, what it
// gives is normal already and is a username of the allowed length, and the look-alike and
// placeholder checks take any text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "people.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  std::vector<Bytes> out;
  for (std::string_view name : {"anna.rossi", "  Anna_Rossi ", "\u00c0nna\u0301.r0ssi", "assistenza", "comunedimilano",
                                "x", "sconosciuto_0a1b2c"}) {
    out.push_back(to_bytes(name));
  }
  const auto placeholder = placeholder_username_for_address(address_of(3));
  out.push_back(to_bytes(placeholder));
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)username_skeleton(text);
  (void)is_reserved_username(text);
  (void)is_placeholder_username(text);
  (void)looks_like_placeholder(text);
  auto normal = normalize_username(text);
  if (!normal) return 0;
  if (normal->size() < kUsernameMinBytes || normal->size() > kUsernameMaxBytes) std::abort();
  auto again = normalize_username(*normal);
  if (!again || *again != *normal) std::abort();
  return 0;
}
