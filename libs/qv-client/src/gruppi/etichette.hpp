#pragma once
// The label a member leaf is shown under. A leaf that nobody has confirmed yet never shows the
// name it declares: the same record and group give the same text on every device.

#include <string>

#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client {

std::string leaf_label(const protocol::GroupInfo& group, const protocol::MemberRef& member);
// One placeholder per unconfirmed leaf, told apart by device and identity.
std::string unconfirmed_leaf_placeholder(const protocol::MemberRef& member);

}  // namespace qv::client
