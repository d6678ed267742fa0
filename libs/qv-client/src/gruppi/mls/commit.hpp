#pragma once
// This device's commits that add members or renew its own leaf. Each drops the pending
// proposals first and is merged at once: the group is in the new epoch before it is sent.

#include <expected>
#include <span>
#include <vector>

#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/mls/leaf.hpp"

namespace qv::client::gruppi::mls {

struct AddCommit {
  Bytes commit;
  Bytes welcome;
};

// Where only administrators add people, anyone else adds only devices of its own account.
[[nodiscard]] std::expected<AddCommit, GroupLayerError> commit_add_members(
    GroupHandle& group, Participant& participant, std::span<const qv::mls::KeyPackage> key_packages);
[[nodiscard]] std::expected<Bytes, GroupLayerError> commit_self_update(GroupHandle& group, Participant& participant);
// Every KeyPackage is checked first; the first one refused is the answer and nothing changes.
[[nodiscard]] std::expected<AddCommit, GroupLayerError> add_members_from_key_packages(
    GroupHandle& group, Participant& participant, const std::vector<Bytes>& key_packages);

}  // namespace qv::client::gruppi::mls
