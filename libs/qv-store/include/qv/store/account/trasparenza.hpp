#pragma once
// What the key-transparency checks keep: the last verified checkpoint, the first alarm raised,
// the counters of gossip checks still without a conclusion, and whether the log's history has
// been seen served with inclusion proofs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "qv/store/base/store.hpp"

namespace qv::store {

inline constexpr std::size_t kGossipMassimo = 512;

struct KtCheckpoint {
  std::int64_t size;
  std::string root;
  bool operator==(const KtCheckpoint&) const = default;
};

[[nodiscard]] Result<std::optional<KtCheckpoint>> kt_checkpoint_get(Store& store);
// The caller has decided the checkpoint is newer.
[[nodiscard]] Result<void> kt_checkpoint_put(Store& store, std::int64_t size, std::string_view root);

// Keeps the first alarm since the user last cleared it. Sealed like every other payload, since
// its texts may name a counterpart; read back with kt_alarm_get.
[[nodiscard]] Result<void> kt_alarm_set_once(Store& store, std::string_view alarm);

// An alarm that blocks sending to one counterpart only: the first one is kept, every later
// one counted; the answer is how many have been raised since the user last cleared them.
[[nodiscard]] Result<std::uint32_t> kt_contact_alarm_note(Store& store, std::string_view address_text, std::string_view alarm);
[[nodiscard]] Result<std::optional<std::string>> kt_contact_alarm_get(Store& store, std::string_view address_text);
// The user's clear: the alarm that blocks every send and those of single counterparts.
[[nodiscard]] Result<void> kt_alarms_clear(Store& store);

// An unreadable map reads as empty.
[[nodiscard]] Result<std::map<std::string, std::uint32_t>> kt_gossip_non_conclusi_get(Store& store);
// The key's new count; a full map first drops its smallest key.
[[nodiscard]] Result<std::uint32_t> kt_gossip_non_conclusi_bump(Store& store, std::string_view key);
[[nodiscard]] Result<void> kt_gossip_non_conclusi_remove(Store& store, std::string_view key);
[[nodiscard]] Result<bool> kt_storie_con_prove_get(Store& store);
// Set once, never cleared here.
[[nodiscard]] Result<void> kt_storie_con_prove_set(Store& store);

}  // namespace qv::store
