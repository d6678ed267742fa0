#pragma once
// Commits that remove members, found by account, device and role; this device's own leaf is
// never among them (it leaves by announcing it).

#include <cstdint>
#include <expected>
#include <vector>

#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client::gruppi::mls {

struct MatchingLeaf {
  std::uint32_t leaf_index = 0;
  protocol::MemberRef member;
};

std::vector<MatchingLeaf> matching_leaves(const GroupHandle& group, const std::vector<protocol::MemberRef>& targets);
std::vector<protocol::MemberRef> members_present(const GroupHandle& group,
                                                 const std::vector<protocol::MemberRef>& targets);
// Someone who is no administrator removes only its own person's other devices.
[[nodiscard]] std::expected<Bytes, GroupLayerError> remove_members_checked(
    GroupHandle& group, Participant& participant, const std::vector<protocol::MemberRef>& targets);
[[nodiscard]] std::expected<Bytes, GroupLayerError> remove_members_commit(
    GroupHandle& group, Participant& participant, const std::vector<protocol::MemberRef>& targets);

}  // namespace qv::client::gruppi::mls
