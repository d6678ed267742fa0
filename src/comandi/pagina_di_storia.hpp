#pragma once
// What the history pages of a chat and of a group share: the cursor, the rows the sweep has not
// collected yet, and when an attachment loads without being asked.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/varco/viste_messaggi.hpp"

namespace qv::desktop {

inline constexpr std::uint64_t kPaginaPredefinita = 500;

// Strictly before (`before_at_ms`, `before_id`) when the id is 1 or more; otherwise the newest
// page, whatever the time says.
template <class Cursore>
std::optional<Cursore> page_cursor(std::uint64_t before_at_ms, std::int64_t before_id) {
  if (before_id < 1) return std::nullopt;
  return Cursore{static_cast<std::int64_t>(std::min<std::uint64_t>(before_at_ms, std::numeric_limits<std::int64_t>::max())),
                 before_id};
}

// The store keeps an expired row until the sweep; it is not shown.
bool expired_row(std::optional<std::int64_t> expires_at, std::uint64_t now_ms);

// A served attachment of at most 8 MiB that we sent, or that someone we trust did.
bool loads_by_itself(const varco::AllegatoView& vista, const std::optional<protocol::AttachmentRef>& allegato,
                     bool fidato);

}  // namespace qv::desktop
