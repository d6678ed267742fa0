/*
 * Creates groups and moves them between the participant's storage and in-memory handles. Changing
 * a handle does not change storage, so save_group has to follow each change that must last.
 * Loading tells an absent group from an unreadable one, and creating and forgetting both rely on
 * that.
 */
#include "gruppi/mls/gruppo.hpp"

#include <vector>

#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/mls/regole.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::client::gruppi::mls {

// Used for creating here and for joining from a Welcome, so both kinds of group run under the same
// settings.
qv::mls::GroupConfig group_config() {
  qv::mls::GroupConfig out;
  out.handshake = qv::mls::WireFormat::PrivateMessage;
  out.private_only = true;
  out.padding_size = 512;
  out.limits = {1000, 1000};
  out.resumption_psks_kept = 0;
  return out;
}

std::expected<GroupHandle, GroupLayerError> create_mls_group(Participant& participant,
                                                             bool aggiungono_solo_amministratori) {
  std::vector<qv::mls::Extension> extensions;
  const auto admins = protocol::json::to_json(std::vector<std::string>{participant.identity().label});
  extensions.push_back({kAdminsExtension, to_bytes(admins)});
  if (aggiungono_solo_amministratori) {
    extensions.push_back({kRulesExtension, to_bytes(protocol::json::to_json(Regole{true}))});
  }
  QV_TRY(const auto own, own_credential_with_key(participant));
  qv::mls::KeyPackageOptions leaf;
  // The leaf declares both types even when the rule is not set, because MLS wants members to
  // support the extensions in the group context.
  leaf.extensions = {kAdminsExtension, kRulesExtension};
  auto group = qv::mls::MlsGroup::create({}, own.credential, participant.signer().private_key, std::move(extensions),
                                         leaf, group_config());
  if (!group) return std::unexpected(GroupLayerError::mls(group.error()));
  // Nothing has been stored yet, so a clash is caught before save_group could write over the group
  // already under this id.
  QV_TRY(const auto existing, mls_group_load(participant, group->group_id()));
  if (existing) return std::unexpected(GroupLayerError::mls("un gruppo con questo id c'e' gia"));
  GroupHandle out(std::move(*group));
  QV_TRY_VOID(save_group(participant, out));
  return out;
}

std::expected<std::optional<GroupHandle>, GroupLayerError> mls_group_load(const Participant& participant,
                                                                          ByteView group_id) {
  const auto& storage = participant.storage();
  // Looking for the state key first gives an empty optional for a missing group, and leaves errors
  // for one that is stored but does not load.
  if (!storage.get(qv::mls::group_key(qv::mls::storage_label::kGroupState, group_id))) {
    return std::optional<GroupHandle>{};
  }
  auto group = qv::mls::MlsGroup::load(storage, group_id);
  if (!group) return std::unexpected(GroupLayerError::mls(group.error()));
  return std::optional<GroupHandle>(GroupHandle(std::move(*group)));
}

std::expected<bool, GroupLayerError> mls_group_forget(Participant& participant, ByteView group_id) {
  // A stored group that fails to load returns its error here and is not deleted.
  QV_TRY(const auto group, mls_group_load(participant, group_id));
  if (!group) return false;
  qv::mls::MlsGroup::forget(participant.storage(), group_id);
  return true;
}

std::expected<void, GroupLayerError> save_group(Participant& participant, const GroupHandle& handle) {
  auto saved = handle.group.save(participant.storage());
  if (!saved) return std::unexpected(GroupLayerError::mls(saved.error()));
  return {};
}

}  // namespace qv::client::gruppi::mls
