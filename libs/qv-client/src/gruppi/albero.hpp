#pragma once
// The group record brought in line with its MLS tree after every change: epoch, members,
// administrators, rules and our own leaf from the tree, and the record's lists that name leaves
// or devices reconciled with it. The caller holds the engine's store mutex.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client::gruppi {

// The record as stored. The rights the handle holds to go into the record, and a handle loaded
// without them is read with the record's.
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> apply_tree_changes(
    store::Store& store, const MlsParticipant& participant, const mls::GroupHandle& group, std::string_view name,
    std::optional<protocol::AttachmentRef> image, std::uint64_t now_ms);

// The rights the record holds to, put on a group just loaded: a rewrite by someone without the
// right to make it stays without effect here from one load to the next.
void hold_recorded_rights(mls::GroupHandle& group, const protocol::GroupInfo& record);

// An administrator who announced its own leave counts as gone by right: once every listed one
// has left, everybody administers. False when the label administers nothing or is noted already.
bool hold_departed_admin(mls::GroupHandle& group, protocol::GroupInfo& record, const std::string& label);

// True only when a signed device list of the member's account, verified with a key we trust for
// it, shows the member's device revoked.
[[nodiscard]] std::expected<bool, ClientError> member_device_revoked(store::Store& store,
                                                                    const protocol::MemberRef& member,
                                                                    const protocol::IdentityAddress& own_address,
                                                                    const std::vector<protocol::MemberRef>& members);

}  // namespace qv::client::gruppi
