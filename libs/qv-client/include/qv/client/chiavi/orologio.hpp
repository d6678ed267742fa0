#pragma once
// How far this device's clock runs ahead of the service's: the smallest recent sample of
// "local time at arrival minus the service's time" of delivered frames, kept in a window that
// renews itself every hour or two and follows a sharp drop only once a second sample confirms it.

#include <cstdint>
#include <optional>

#include "qv/store/account/scarto.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::int64_t kScartoMassimoMs = 86'400'000;
inline constexpr std::int64_t kCadutaBruscaMs = 60'000;
inline constexpr std::uint64_t kDurataDellaFinestraMs = 3'600'000;
inline constexpr std::uint64_t kFinestraScadutaMs = 7'200'000;

// Positive when the local clock is ahead; 0 without a window.
std::int64_t offset_of(const std::optional<store::FinestraDelloScarto>& window);
// The window after one sample; the same window when the sample is ignored.
std::optional<store::FinestraDelloScarto> window_after_sample(const std::optional<store::FinestraDelloScarto>& window,
                                                              std::uint64_t server_ms, std::uint64_t local_ms);

// Never fails: an absent or unreadable window gives 0.
std::int64_t clock_offset(Engine& engine);
// Only while the engine's clock-sampling flag is set.
void take_clock_sample(Engine& engine, std::uint64_t server_ms, std::uint64_t local_ms);

}  // namespace qv::client
