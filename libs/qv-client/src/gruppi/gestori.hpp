#pragma once
// Small decisions the receiving side leaves to the group area: the place this device takes among
// those that act on a member's re-entry, the notice that this device fell behind a group's
// epoch, the event of a change that is not the one the service registered, and whether a
// sender's group content is to be dropped unseen.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// The requester's other devices first, then the administrators, then everyone else; within a
// class an order every member computes alike from the two contexts. Archives take no turn.
std::uint32_t reentry_turn(ByteView context_a, ByteView context_b, const protocol::IdentityAddress& address,
                           const Uuid& excluded_device, const std::vector<protocol::MemberRef>& members,
                           const std::vector<std::string>& admin_labels, const Uuid& target_device);

// Once per group and own epoch.
void announce_group_behind(Engine& engine, const std::string& group_id, std::uint64_t our_epoch,
                           std::uint64_t messages_epoch);

// `what`: "Un invito" or "Un cambio del gruppo".
ClientEvent unclaimed_change_error_event(std::string_view group_id, std::string_view what);

// Severed by address, or blocked by name or address. The caller holds the store mutex.
[[nodiscard]] std::expected<bool, ClientError> sender_blocked_or_severed(store::Store& store,
                                                                         const protocol::MemberRef& member);

}  // namespace qv::client::gruppi
