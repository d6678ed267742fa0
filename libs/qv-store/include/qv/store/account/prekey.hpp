#pragma once
// The private halves of this device's prekeys (sealed under the root key) and the counters
// that hand out their ids.

#include <cstdint>
#include <optional>
#include <vector>

#include "qv/store/base/store.hpp"

namespace qv::store {

enum class PrekeyKind : std::uint8_t { Signed, OneTime, Kem };

std::string_view prekey_kind_text(PrekeyKind kind);

inline constexpr std::uint32_t kPrimoPrekeyId = 1;
inline constexpr std::uint32_t kPrimoRinnovoId = 2147483648u;
// The first key bundle's last-resort KEM prekey; no counter hands it out.
inline constexpr std::uint32_t kLastResortIniziale = 4294967295u;

[[nodiscard]] Result<void> prekey_secret_put(Store& store, PrekeyKind kind, std::uint32_t id, ByteView secret);
[[nodiscard]] Result<std::optional<SecretBytes>> prekey_secret_get(Store& store, PrekeyKind kind, std::uint32_t id);
[[nodiscard]] Result<void> prekey_secret_delete(Store& store, PrekeyKind kind, std::uint32_t id);
[[nodiscard]] Result<std::vector<std::uint32_t>> prekey_ids_of_kind(Store& store, PrekeyKind kind);
[[nodiscard]] Result<std::uint64_t> one_time_prekey_count(Store& store);

// The first id of a block of n; joins the caller's transaction or opens its own.
[[nodiscard]] Result<std::uint32_t> prekey_ids_allocate(Store& store, std::uint32_t n);
[[nodiscard]] Result<std::uint32_t> rinnovo_id_allocate(Store& store);

[[nodiscard]] Result<std::optional<std::uint32_t>> id_last_resort_get(Store& store);
[[nodiscard]] Result<void> id_last_resort_put(Store& store, std::uint32_t id);
[[nodiscard]] Result<std::vector<std::uint32_t>> ultime_istanze_get(Store& store);
[[nodiscard]] Result<void> ultime_istanze_add(Store& store, std::uint32_t id);
[[nodiscard]] Result<bool> is_last_resort_kem_id(Store& store, std::uint32_t id);

}  // namespace qv::store
