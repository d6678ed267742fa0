#pragma once
// Bringing a group into the participant's storage, fetching it and removing it. Every group
// lives under the one configuration below; the administrators and rules ride in its context.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/lavori_in_parallelo.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "gruppi/mls/sostituzioni.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/mls/mls_group.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client::gruppi::mls {

// Nothing travels in the clear; every message is padded to 512 bytes.
qv::mls::GroupConfig group_config();

// Rights as this device last accepted them: a commit of someone without the right to change them
// is merged, but the rights it wrote do not take effect here.
struct HeldRights {
  // The administrators extension's entries, markers included.
  std::vector<std::string> admin_entries;
  bool aggiungono_solo_amministratori = false;
  // Administrators who left by their own commit or were removed by an administrator's: only
  // when all listed ones are among them does everybody count as administrator.
  std::vector<std::string> departed_admins;
};

// What received commits did, and by whom (`by`: the committer's shown label); the reader empties them.
struct Addition {
  std::string by;
  std::vector<std::string> added;
};
struct CommitSeen {
  protocol::MemberRef committer;
  std::vector<protocol::MemberRef> added;
};
struct Removal {
  std::string by;
  std::vector<std::string> removed;
};
struct OwnDeviceAdded {
  std::string by;
  protocol::MemberRef member;
};
struct CredentialChange {
  protocol::MemberRef before;
  protocol::MemberRef after;
};
struct AdminChange {
  std::string by;
  std::vector<std::string> admins_before;
  std::vector<std::string> admins_after;
  bool rule_switched_off = false;
};
struct NienteSchermateChange {
  std::string by;
  bool before = false;
  bool after = false;
  bool by_admin = false;
};

struct GroupHandle {
  // This device's commits seal on the client's pool.
  explicit GroupHandle(qv::mls::MlsGroup g) : group(std::move(g)) { group.use_jobs(commit_jobs()); }

  qv::mls::MlsGroup group;
  // Whose commit added this device: set by a join from a Welcome.
  std::optional<protocol::MemberRef> inviter;
  // The label of whoever removed this device.
  std::optional<std::string> remover;
  // Filled by the caller before it opens a message.
  std::map<Uuid, std::string> labels_by_device;
  std::optional<HeldRights> held_rights;

  std::vector<Addition> additions;
  std::vector<CommitSeen> commits_seen;
  std::vector<Removal> removals_by_non_admin;
  std::vector<Addition> additions_breaking_rule;
  std::vector<OwnDeviceAdded> own_devices_added_breaking_rule;
  std::vector<CredentialChange> credential_changes;
  std::vector<ReplacementSeen> replacements_seen;
  std::vector<AdminChange> admin_changes_by_non_admin;
  std::vector<NienteSchermateChange> niente_schermate_changes;
};

// This device alone in a new group, as its only administrator; `aggiungono_solo_amministratori`
// adds the rule that only administrators add people.
[[nodiscard]] std::expected<GroupHandle, GroupLayerError> create_mls_group(Participant& participant,
                                                                          bool aggiungono_solo_amministratori);
// None when the storage holds no such group.
[[nodiscard]] std::expected<std::optional<GroupHandle>, GroupLayerError> mls_group_load(const Participant& participant,
                                                                                       ByteView group_id);
// Whether there was a group to delete.
[[nodiscard]] std::expected<bool, GroupLayerError> mls_group_forget(Participant& participant, ByteView group_id);
// The group's state written back into the participant's storage, after any change to it.
[[nodiscard]] std::expected<void, GroupLayerError> save_group(Participant& participant, const GroupHandle& handle);

}  // namespace qv::client::gruppi::mls
