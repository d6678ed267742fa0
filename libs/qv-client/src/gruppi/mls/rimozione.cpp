/*
 * Finds the leaves that match a list of members and removes them in one commit.
 * remove_members_checked tests the caller's rights and then hands over to remove_members_commit,
 * which tests none itself. Both get their leaves from matching_leaves, and the group is merged and
 * saved before the commit bytes are returned.
 */
#include "gruppi/mls/rimozione.hpp"

#include <algorithm>

#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/membro.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/mls/tls.hpp"

namespace qv::client::gruppi::mls {
namespace {

// Label and identity are left out, so a target recorded under an older label still matches its
// leaf.
bool matches_target(const protocol::MemberRef& leaf, const protocol::MemberRef& target) {
  return leaf.address == target.address && leaf.device == target.device && leaf.role == target.role;
}

}  // namespace

std::vector<MatchingLeaf> matching_leaves(const GroupHandle& group, const std::vector<protocol::MemberRef>& targets) {
  std::vector<MatchingLeaf> out;
  for (const auto& m : group.group.members()) {
    // MLS doesn't let a committer remove its own leaf, so a target naming this device finds
    // nothing.
    if (m.leaf_index == group.group.own_leaf()) continue;
    auto member = member_of_leaf(*m.leaf);
    if (std::ranges::any_of(targets, [&](const auto& t) { return matches_target(member, t); })) {
      out.push_back({m.leaf_index, std::move(member)});
    }
  }
  return out;
}

std::vector<protocol::MemberRef> members_present(const GroupHandle& group,
                                                 const std::vector<protocol::MemberRef>& targets) {
  // The members come from the tree, not from the targets: absent targets drop out, and a target
  // listed twice gives its leaf once.
  std::vector<protocol::MemberRef> out;
  for (auto& leaf : matching_leaves(group, targets)) out.push_back(std::move(leaf.member));
  return out;
}

std::expected<Bytes, GroupLayerError> remove_members_checked(GroupHandle& group, Participant& participant,
                                                             const std::vector<protocol::MemberRef>& targets) {
  const auto& own_label = participant.identity().label;
  if (!is_group_admin(group, own_label)) {
    const auto leaves = matching_leaves(group, targets);
    // all_of is true on an empty list, hence the explicit test: a non-administrator whose targets
    // match nothing gets the rights error.
    const bool own_devices_only = !leaves.empty() && std::ranges::all_of(leaves, [&](const auto& l) {
      return member_real_label(l.member) == own_label;
    });
    if (!own_devices_only) return std::unexpected(GroupLayerError::of(GroupLayerError::Kind::SoloAmministratoriTolgono));
  }
  return remove_members_commit(group, participant, targets);
}

std::expected<Bytes, GroupLayerError> remove_members_commit(GroupHandle& group, Participant& participant,
                                                            const std::vector<protocol::MemberRef>& targets) {
  group.group.clear_proposals();
  const auto leaves = matching_leaves(group, targets);
  if (leaves.empty()) {
    return std::unexpected(GroupLayerError::serializzazione(
        "nessuna delle foglie da rimuovere e nell'albero (la propria non si toglie: si esce annunciandolo)"));
  }
  std::vector<std::uint32_t> indexes;
  // Targets without a leaf are passed over; the call fails only when none matches.
  for (const auto& l : leaves) indexes.push_back(l.leaf_index);
  auto result = group.group.remove_members(indexes);
  if (!result) return std::unexpected(GroupLayerError::mls(result.error()));
  if (auto merged = group.group.merge(std::move(result->staged)); !merged) {
    return std::unexpected(GroupLayerError::mls(merged.error()));
  }
  QV_TRY_VOID(save_group(participant, group));
  auto bytes = qv::mls::tls::encode(result->commit);
  if (!bytes) return std::unexpected(GroupLayerError::serializzazione(bytes.error().text()));
  return std::move(*bytes);
}

}  // namespace qv::client::gruppi::mls
