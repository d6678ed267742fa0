/*
 * Brings this device into a group from a Welcome message. The join is worked out first, then any
 * stored group with the same id is either replaced or makes the call fail, and last the new group
 * is saved and its key package used up.
 */
#include "gruppi/mls/ingresso.hpp"

#include "gruppi/mls/membro.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/mls/framing.hpp"

namespace qv::client::gruppi::mls {

bool tree_has_device(const qv::mls::MlsGroup& group, const Uuid& device) {
  for (const auto& m : group.members()) {
    // A leaf whose credential cannot be read is passed over and does not count as the device.
    auto member = member_from_credential(credential_content(m.leaf->credential));
    if (member && member->device == device) return true;
  }
  return false;
}

std::expected<JoinedGroup, GroupLayerError> join_group_from_welcome(Participant& participant, ByteView message,
                                                                    bool allow_replace,
                                                                    const NoGroupRecord& no_group_record) {
  auto decoded = qv::mls::decode_mls_message(message);
  if (!decoded) return std::unexpected(GroupLayerError::serializzazione(decoded.error().text()));
  const auto* welcome = std::get_if<qv::mls::Welcome>(&decoded->message);
  if (!welcome) return std::unexpected(GroupLayerError::serializzazione("atteso un Welcome"));
  // The key package stays in storage during the join, so an invitation refused by a later check
  // does not use it up.
  auto joined = qv::mls::MlsGroup::join_keeping_key_package(participant.storage(), *welcome,
                                                            participant.signer().private_key, std::nullopt, {},
                                                            group_config());
  if (!joined) return std::unexpected(GroupLayerError::mls(joined.error()));
  const auto group_id = joined->group.group_id();

  bool replaced = false;
  if (allow_replace) {
    QV_TRY(const auto stale, mls_group_load(participant, group_id));
    // A stored copy gives way if it is inactive, if its tree lacks this device, or if
    // no_group_record says so. The callback runs last, only for an active group that still
    // contains the device.
    if (stale && (stale->group.inactive() || !tree_has_device(stale->group, participant.identity().device) ||
                  no_group_record(group_id))) {
      qv::mls::MlsGroup::forget(participant.storage(), group_id);
      replaced = true;
    }
  }
  // Looks again because a group may remain: replacing was not allowed, or none of the three
  // conditions held.
  QV_TRY(const auto still, mls_group_load(participant, group_id));
  if (still) {
    return std::unexpected(
        GroupLayerError::serializzazione("un invito per un gruppo di cui si fa gia parte: non si entra due volte"));
  }

  const auto* inviter = joined->group.state().tree.leaf(joined->inviter);
  if (!inviter) return std::unexpected(GroupLayerError::mls("il firmatario dell'invito non e' nell'albero"));
  // Has to be read before the group is moved into the handle, since `inviter` points into its
  // tree.
  const auto inviter_member = member_of_leaf(*inviter);
  GroupHandle handle(std::move(joined->group));
  handle.inviter = inviter_member;
  QV_TRY_VOID(save_group(participant, handle));
  // Done only after the save succeeded. A last-resort package is kept, as it may serve further
  // invitations.
  if (!joined->last_resort) qv::mls::forget_key_package(participant.storage(), joined->key_package);
  return JoinedGroup{std::move(handle), replaced};
}

}  // namespace qv::client::gruppi::mls
