#pragma once
// The participant's KeyPackages: those made for publication, listed in `pubblicate`, and the
// last-resort fallbacks in `ripiego`, renewed and retired by age.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/mls/leaf.hpp"

namespace qv::client::gruppi::mls {

// The private-use group-context extensions: administrators, and the group's rules.
inline constexpr std::uint16_t kAdminsExtension = 0xF101;
inline constexpr std::uint16_t kRulesExtension = 0xF102;

inline constexpr std::uint64_t kDayMs = 86'400'000;
// A published fallback retires the older ones once it is this old...
inline constexpr std::uint64_t kFallbackRetireAfterMs = 30 * kDayMs;
// ...and is itself replaced once it is this old.
inline constexpr std::uint64_t kFallbackRenewAfterMs = 45 * kDayMs;

// The KeyPackageRef as a variable-size vector, in hex: 66 characters beginning with 20.
std::string key_package_reference_text(const Digest32& reference);
// The reference back; none for a text that is not such a vector.
std::optional<Digest32> key_package_reference_of_text(std::string_view text);

// Stored with its private keys, not listed.
[[nodiscard]] std::expected<qv::mls::KeyPackage, GroupLayerError> new_key_package(Participant& participant);
[[nodiscard]] std::expected<qv::mls::KeyPackage, GroupLayerError> new_published_key_package(Participant& participant);
[[nodiscard]] std::expected<Bytes, GroupLayerError> key_package_message(const qv::mls::KeyPackage& key_package);
// The MLSMessage of a new published KeyPackage.
[[nodiscard]] std::expected<Bytes, GroupLayerError> new_key_package_message(Participant& participant);
// The fallback KeyPackage to publish, or none when the current one stands; `renew` makes a new one.
[[nodiscard]] std::expected<std::optional<Bytes>, GroupLayerError> fallback_key_package_message(
    Participant& participant, std::uint64_t now_ms, bool renew);
void mark_newest_fallback_published(Participant& participant);
// Keeps the newest `keep` published entries and deletes the others' KeyPackages; counts those
// that were still stored.
[[nodiscard]] std::expected<std::size_t, GroupLayerError> trim_published_leaves(Participant& participant,
                                                                               std::size_t keep);

}  // namespace qv::client::gruppi::mls
