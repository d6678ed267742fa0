#pragma once
// Envelopes already handled (by blind index of their fingerprint) and the attempt counters of
// items that keep failing. Times come from the caller.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "qv/store/base/store.hpp"

namespace qv::store {

// How long both memories keep an entry (35 days), and how often counters are pruned.
inline constexpr std::uint64_t kRitenzioneMs = 3'024'000'000;
inline constexpr std::uint64_t kPotaturaTentativiMs = 3'600'000;

[[nodiscard]] Result<bool> busta_vista_seen(Store& store, std::string_view fingerprint);
// What the intake of an envelope asks before opening it, in one read: whether it was handled
// (as `busta_vista_seen`) and whether its sender is severed (as `reciso_exists`).
struct VistaEReciso {
  bool vista = false;
  bool reciso = false;
  bool operator==(const VistaEReciso&) const = default;
};
[[nodiscard]] Result<VistaEReciso> busta_vista_seen_and_reciso(Store& store, std::string_view fingerprint,
                                                               std::string_view sender_text);
[[nodiscard]] Result<void> busta_vista_record(Store& store, std::string_view fingerprint, std::uint64_t envelope_ms,
                                std::uint64_t now_ms);
// Whether the time lies before the moment the recording began.
[[nodiscard]] Result<bool> buste_viste_predates(Store& store, std::uint64_t t_ms);

struct Tentativi {
  std::uint32_t attempts;
  std::uint64_t first_ms;
  bool operator==(const Tentativi&) const = default;
};

// A counter's stored value, which a damaged file may hold anything in: none unless it begins
// with the attempts and the time of the first.
std::optional<Tentativi> tentativi_from_value(ByteView value);

[[nodiscard]] Result<Tentativi> tentativi_in_chiaro_bump(Store& store, ByteView item, std::uint64_t now_ms);
[[nodiscard]] Result<void> tentativi_in_chiaro_clear(Store& store, ByteView item);

}  // namespace qv::store
