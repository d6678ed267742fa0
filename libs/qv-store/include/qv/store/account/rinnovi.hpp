#pragma once
// The records of prekey renewals, the markers of accepted handshakes, and the pruning of
// superseded signed and last-resort KEM secrets.

#include <cstdint>
#include <string_view>
#include <vector>

#include "qv/store/base/store.hpp"

namespace qv::store {

struct RenewalEntry {
  std::uint32_t signed_id;
  std::uint32_t kem_id;
  std::uint64_t t_ms;
  bool operator==(const RenewalEntry&) const = default;
};

inline constexpr std::string_view kRinnoviTentati = "rinnovi_tentati";
inline constexpr std::string_view kRinnoviPubblicati = "rinnovi_pubblicati";

[[nodiscard]] Result<std::vector<RenewalEntry>> renewal_list_read(Store& store, std::string_view key);
[[nodiscard]] Result<void> renewal_list_write(Store& store, std::string_view key, const std::vector<RenewalEntry>& list);
[[nodiscard]] Result<void> renewal_attempt_record(Store& store, std::uint32_t signed_id, std::uint32_t kem_id, std::uint64_t t_ms);
[[nodiscard]] Result<void> renewal_published_record(Store& store, std::uint32_t signed_id, std::uint32_t kem_id,
                                      std::uint64_t t_ms);
[[nodiscard]] Result<void> renewal_forget(Store& store, const RenewalEntry& entry);

[[nodiscard]] Result<bool> handshake_accepted_exists(Store& store, std::uint32_t signed_id, ByteView digest);
[[nodiscard]] Result<void> handshake_accepted_put(Store& store, std::uint32_t signed_id, ByteView digest);
[[nodiscard]] Result<void> handshake_accepted_clear(Store& store, std::uint32_t signed_id);

// Deletes the superseded secrets whose successor has been available for 35 days; returns how
// many. Joins the caller's transaction or opens its own.
[[nodiscard]] Result<std::uint64_t> prekeys_prune(Store& store, std::uint64_t now_ms);

[[nodiscard]] Result<std::uint64_t> prekey_rinnovate_get(Store& store);
// The meta key marking the bundle as owed to the service again.
inline constexpr std::string_view kCorredoDaRipubblicare = "corredo_da_ripubblicare";
[[nodiscard]] Result<bool> corredo_da_ripubblicare_present(Store& store);
[[nodiscard]] Result<bool> corredo_rifatto_present(Store& store);

}  // namespace qv::store
