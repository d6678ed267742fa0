#include "qv/client/gruppi/chiamate_di_gruppo.hpp"

namespace qv::client {

std::expected<bool, ClientError> group_call_membership(store::Store&, std::string_view, const protocol::IdentityAddress&,
                                                       const Uuid&) {
  return false;
}

}  // namespace qv::client
