#include "qv/protocol/fiducia/custodi.hpp"

namespace qv::protocol {

std::string trim_custodian_address(std::string_view address) {
  // "/" is one byte that never occurs inside a multi-byte UTF-8 character.
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return std::string(address);
}

NetClientArgs custodian_client_args(std::string_view address) {
  std::string trimmed = trim_custodian_address(address);
  return NetClientArgs{{{trimmed}, trimmed}, registry_from_list(builtin_name_list()), {}, std::nullopt, false};
}

}  // namespace qv::protocol
