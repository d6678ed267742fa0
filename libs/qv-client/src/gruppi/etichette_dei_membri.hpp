#pragma once
// Between a member's label and the member: whom a label chosen in a group reaches (the person's
// address and the identities to address), under which label a sender's device shows, the label
// of a leaf nobody confirmed yet, and whether a leaf is there and not leaving. All read the
// store under the caller's store mutex.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client::gruppi {

struct MemberTarget {
  protocol::IdentityAddress address;
  // Distinct, the contact's first.
  std::vector<protocol::IdentityPublic> identities;
  bool operator==(const MemberTarget&) const = default;
};

// Two people under one label is an error: nobody could tell whom to reach.
[[nodiscard]] std::expected<std::optional<MemberTarget>, ClientError> resolve_member_label(store::Store& store,
                                                                                          std::string_view group_id,
                                                                                          std::string_view label);
[[nodiscard]] std::expected<std::optional<std::string>, ClientError> sender_label_in_group(
    store::Store& store, std::string_view group_id, const protocol::IdentityAddress& address, const Uuid& device);
// A device of someone known here (this account, a confirmed member, a contact) shows a
// placeholder of its own; a stranger's shows the stranger's address placeholder.
std::string unconfirmed_sender_label(store::Store& store, const protocol::MemberRef& member,
                                     const std::vector<protocol::MemberRef>& members,
                                     const std::vector<Uuid>& unconfirmed,
                                     const std::optional<protocol::IdentityAddress>& own_address);
bool leaf_not_leaving(const protocol::GroupInfo& group, const std::vector<protocol::MemberRef>& members,
                      const protocol::IdentityAddress& address, const Uuid& device);

}  // namespace qv::client::gruppi
