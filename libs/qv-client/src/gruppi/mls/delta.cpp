/*
 * Computes the Delta between two participant states, applies a Delta to a state and loads a
 * resulting state into the live participant. Storage arrives as text, is divided into groups and
 * loose entries by the group id each key names, and leaves as one text again. Applying and
 * adopting both check first that the signer matches, and adopting changes the participant only
 * once everything has been parsed.
 */
#include "gruppi/mls/delta.hpp"

#include <algorithm>

#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client::gruppi::mls {
namespace {

std::optional<Bytes> group_of(ByteView key) { return qv::mls::group_id_of_key(key); }

}  // namespace

StoragePartition split_storage_by_group(const qv::mls::Storage::Map& storage) {
  StoragePartition out;
  for (const auto& [key, value] : storage) {
    if (auto id = group_of(key)) {
      // The first key of a group creates its map and later ones join it: two keys naming G and one
      // naming no group give one group of two entries and one loose entry.
      out.groups[std::move(*id)].emplace(key, value);
    } else {
      out.loose.emplace(key, value);
    }
  }
  return out;
}

std::string group_entries_digest(const qv::mls::Storage::Map* entries) {
  static const qv::mls::Storage::Map kNone;
  return to_hex(protocol::digest_of_entries(entries ? *entries : kNone));
}

std::expected<protocol::Delta, GroupLayerError> participant_state_delta(const protocol::ParticipantState& now,
                                                                        const protocol::ParticipantState& base) {
  // Our own reader first, for its errors: the codec's text, or an unreadable credential for bad hex.
  QV_TRY_VOID(parse_storage_text(std::string_view(now.storage)));
  QV_TRY_VOID(parse_storage_text(std::string_view(base.storage)));
  // Passing group_of makes the Delta divide keys by the same rule as split_storage_by_group.
  auto delta = protocol::participant_state_delta(now, base, group_of);
  if (!delta) return std::unexpected(GroupLayerError::serializzazione(delta.error().text()));
  return std::move(*delta);
}

std::expected<protocol::ParticipantState, DeltaApplyError> participant_state_apply_delta(
    const protocol::ParticipantState& state, const protocol::Delta& delta, bool force) {
  // `force` does not skip this check: it overrides conflicts, not ownership.
  if (protocol::signer_digest(state) != delta.firmatario) {
    return std::unexpected(DeltaApplyError{DeltaApplyError::Kind::AltroPartecipante, {}, {}});
  }
  const auto unreadable = [](std::string why) {
    return std::unexpected(DeltaApplyError{DeltaApplyError::Kind::Illeggibile, {}, std::move(why)});
  };
  if (auto checked = parse_storage_text(std::string_view(state.storage)); !checked) return unreadable(checked.error().text());
  auto entries = protocol::voci_del_partecipante(state, group_of);
  if (!entries) return unreadable(entries.error().text());
  // The merge happens inside `entries`, a local, so returning on a conflict leaves the caller's
  // state as it was.
  auto conflicts = protocol::apply_delta(*entries, delta, force);
  if (!conflicts) return unreadable(conflicts.error().text());
  if (!conflicts->empty()) {
    return std::unexpected(DeltaApplyError{DeltaApplyError::Kind::Conflitti, std::move(*conflicts), {}});
  }

  qv::mls::Storage::Map merged = std::move(entries->sciolte);
  // merge leaves behind a key that is already present, so loose and grouped keys must not overlap;
  // a key names at most one group.
  for (auto& [id, group] : entries->gruppi) merged.merge(group);

  protocol::ParticipantState out;
  out.identity = state.identity;
  out.signer = state.signer;
  out.storage = write_storage_text(merged);
  // Removals come before additions, so an entry in both lists ends up present. With [A, B], A
  // removed and B, C added, the result is [B, C].
  const auto& gone = delta.pubblicate_tolte;
  for (const auto& entry : state.pubblicate) {
    if (std::ranges::find(gone, entry) == gone.end()) out.pubblicate.push_back(entry);
  }
  for (const auto& entry : delta.pubblicate_aggiunte) {
    if (std::ranges::find(out.pubblicate, entry) == out.pubblicate.end()) out.pubblicate.push_back(entry);
  }
  // A missing value keeps the current list; a present one replaces it whole, even when empty.
  out.ripiego = delta.ripiego_dopo ? *delta.ripiego_dopo : state.ripiego;
  return out;
}

std::expected<void, GroupLayerError> participant_adopt_state(Participant& participant,
                                                             const protocol::ParticipantState& state) {
  QV_TRY(const auto signer, encode_signer(participant.signer()));
  if (std::string_view(to_hex_secret(signer)) != std::string_view(state.signer) ||
      participant.identity() != state.identity) {
    return std::unexpected(GroupLayerError::serializzazione("lo stato da adottare e' di un altro partecipante"));
  }
  // Parsed before the first write, so unreadable text leaves the participant untouched.
  QV_TRY(auto storage, parse_storage_text(std::string_view(state.storage)));
  participant.storage().replace(std::move(storage));
  participant.with_pubblicate([&](auto& list) { list = state.pubblicate; });
  participant.with_ripiego([&](auto& list) { list = state.ripiego; });
  return {};
}

std::vector<std::string> delta_group_ids(const protocol::Delta& delta) {
  std::vector<std::string> out;
  out.reserve(delta.gruppi.size());
  for (const auto& g : delta.gruppi) out.push_back(g.id);
  return out;
}

}  // namespace qv::client::gruppi::mls
