#pragma once
// How far this device's clock runs ahead of the service's: the smallest recent sample of
// "local time at arrival minus the service's time" of delivered frames, kept in a window that
// renews itself every hour or two and follows a sharp drop only once a second sample confirms it.

#include <cstdint>
#include <optional>

#include "qv/client/chiavi.hpp"
#include "qv/store/account/scarto.hpp"

namespace qv::client {

inline constexpr std::int64_t kScartoMassimoMs = 86'400'000;
inline constexpr std::int64_t kCadutaBruscaMs = 60'000;
inline constexpr std::uint64_t kDurataDellaFinestraMs = 3'600'000;
inline constexpr std::uint64_t kFinestraScadutaMs = 7'200'000;

// The window after one sample; the same window when the sample is ignored.
std::optional<store::FinestraDelloScarto> window_after_sample(const std::optional<store::FinestraDelloScarto>& window,
                                                              std::uint64_t server_ms, std::uint64_t local_ms);

}  // namespace qv::client
