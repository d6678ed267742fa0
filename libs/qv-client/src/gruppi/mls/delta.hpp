#pragma once
// The participant's changes as Deltas, so that processes sharing one store merge their MLS
// states: a Delta names every group and loose storage entry that changed and is refused where
// another process changed the same group or entry since.

#include <expected>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/protocol/gruppi/delta.hpp"

namespace qv::client::gruppi::mls {

struct StoragePartition {
  std::map<Bytes, qv::mls::Storage::Map> groups;
  qv::mls::Storage::Map loose;
};

// Under the group whose id the key names with one of the library's group labels; loose otherwise.
StoragePartition split_storage_by_group(const qv::mls::Storage::Map& storage);
// Lower-case hex; an absent group has the digest of the empty input.
std::string group_entries_digest(const qv::mls::Storage::Map* entries);

struct DeltaApplyError {
  enum class Kind { Conflitti, AltroPartecipante, Illeggibile };
  Kind kind;
  // Conflitti: the groups' ids, then the loose keys, in the Delta's order.
  std::vector<std::string> conflicts;
  // Illeggibile: why.
  std::string detail;

  bool operator==(const DeltaApplyError&) const = default;
};

[[nodiscard]] std::expected<protocol::Delta, GroupLayerError> participant_state_delta(
    const protocol::ParticipantState& now, const protocol::ParticipantState& base);
// Without `force`, every point the Delta does not follow is a conflict and nothing is merged.
[[nodiscard]] std::expected<protocol::ParticipantState, DeltaApplyError> participant_state_apply_delta(
    const protocol::ParticipantState& state, const protocol::Delta& delta, bool force);
// The participant takes the state's storage and lists; the state must be its own.
[[nodiscard]] std::expected<void, GroupLayerError> participant_adopt_state(Participant& participant,
                                                                          const protocol::ParticipantState& state);
std::vector<std::string> delta_group_ids(const protocol::Delta& delta);

}  // namespace qv::client::gruppi::mls
