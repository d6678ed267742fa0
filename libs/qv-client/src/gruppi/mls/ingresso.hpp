#pragma once
// Entering a group from a Welcome, in place of a stale state of the same group when allowed.

#include <expected>
#include <functional>

#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/mls/mls_group.hpp"

namespace qv::client::gruppi::mls {

struct JoinedGroup {
  // With its inviter set.
  GroupHandle handle;
  // An older state of the group was deleted to make room.
  bool replaced = false;
};

// Whether the client keeps no record of the group with this MLS id.
using NoGroupRecord = std::function<bool(ByteView group_id)>;

// The KeyPackage the Welcome used is consumed only once the group is kept: a refused or
// replayed Welcome costs none.
[[nodiscard]] std::expected<JoinedGroup, GroupLayerError> join_group_from_welcome(Participant& participant,
                                                                                 ByteView message, bool allow_replace,
                                                                                 const NoGroupRecord& no_group_record);
// Whether an occupied leaf's credential names this device; an unreadable one is another device's.
bool tree_has_device(const qv::mls::MlsGroup& group, const Uuid& device);

}  // namespace qv::client::gruppi::mls
