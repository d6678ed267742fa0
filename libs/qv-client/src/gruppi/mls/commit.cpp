/*
 * Creates this device's commits that bring in members or renew its own leaf. Both paths clear
 * pending proposals, let the MLS group stage a commit, merge and save it through merge_at_once,
 * and then encode the messages for the caller to send. Additions may start from raw KeyPackages,
 * which are parsed before the group is touched.
 */
#include "gruppi/mls/commit.hpp"

#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/membro.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/mls/tls.hpp"

namespace qv::client::gruppi::mls {
namespace {

// Both parts have to match: an equal `aci` in another realm is a different account.
bool same_address(const protocol::IdentityAddress& a, const protocol::IdentityAddress& b) {
  return a.realm == b.realm && a.aci == b.aci;
}

// Consumes the staged commit. The save follows the merge, so what is stored is the new epoch.
std::expected<void, GroupLayerError> merge_at_once(GroupHandle& group, Participant& participant,
                                                   qv::mls::StagedCommit staged) {
  if (auto merged = group.group.merge(std::move(staged)); !merged) return std::unexpected(GroupLayerError::mls(merged.error()));
  return save_group(participant, group);
}

std::expected<Bytes, GroupLayerError> encoded(const qv::mls::MlsMessage& message) {
  auto out = qv::mls::tls::encode(message);
  if (!out) return std::unexpected(GroupLayerError::serializzazione(out.error().text()));
  return std::move(*out);
}

}  // namespace

std::expected<AddCommit, GroupLayerError> commit_add_members(GroupHandle& group, Participant& participant,
                                                             std::span<const qv::mls::KeyPackage> key_packages) {
  // Applies where the group has rules and this member is not an administrator. One package of
  // another account, or one whose credential cannot be read, refuses the whole batch, and does so
  // before any proposal is cleared.
  if (regole_of_group(group) && !is_group_admin(group, participant.identity().label)) {
    for (const auto& kp : key_packages) {
      auto member = member_from_credential(credential_content(kp.leaf_node.credential));
      if (!member || !same_address(member->address, participant.identity().address)) {
        return std::unexpected(GroupLayerError::of(GroupLayerError::Kind::SoloAmministratoriAggiungono));
      }
    }
  }
  group.group.clear_proposals();
  // A commit of no Add would renew the path instead and bring nobody in.
  if (key_packages.empty()) return std::unexpected(GroupLayerError::mls("nessun KeyPackage da aggiungere"));
  auto result = group.group.add_members(key_packages, std::nullopt);
  if (!result) return std::unexpected(GroupLayerError::mls(result.error()));
  // Checked before the merge, so a commit without a Welcome leaves the group in its old epoch.
  if (!result->welcome) return std::unexpected(GroupLayerError::mls("un commit senza Welcome"));
  QV_TRY_VOID(merge_at_once(group, participant, std::move(result->staged)));
  // `result` is still needed here: only its staged part was moved into the merge.
  QV_TRY(auto commit, encoded(result->commit));
  QV_TRY(auto welcome, encoded(*result->welcome));
  return AddCommit{std::move(commit), std::move(welcome)};
}

// Takes the same steps as an addition but returns the commit alone, since nobody joins and no
// Welcome is needed.
std::expected<Bytes, GroupLayerError> commit_self_update(GroupHandle& group, Participant& participant) {
  group.group.clear_proposals();
  auto result = group.group.update_own_leaf();
  if (!result) return std::unexpected(GroupLayerError::mls(result.error()));
  QV_TRY_VOID(merge_at_once(group, participant, std::move(result->staged)));
  return encoded(result->commit);
}

std::expected<AddCommit, GroupLayerError> add_members_from_key_packages(GroupHandle& group, Participant& participant,
                                                                        const std::vector<Bytes>& key_packages) {
  std::vector<qv::mls::KeyPackage> checked;
  checked.reserve(key_packages.size());
  for (const auto& bytes : key_packages) {
    QV_TRY(auto kp, parse_key_package(bytes, participant));
    checked.push_back(std::move(kp));
  }
  return commit_add_members(group, participant, checked);
}

}  // namespace qv::client::gruppi::mls
