#pragma once
// The durable queue of envelopes ready for the service. Entries are opaque to the store: sealed
// under the root key, so erasing a conversation's key leaves its queued envelopes readable.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qv/store/base/store.hpp"

namespace qv::store {

struct OutboxEntry {
  std::int64_t id;
  std::string payload;
  bool operator==(const OutboxEntry&) const = default;
};

[[nodiscard]] Result<std::int64_t> outbox_insert(Store& store, ByteView payload, std::int64_t created_at);
// An absent id changes nothing.
[[nodiscard]] Result<void> outbox_update(Store& store, std::int64_t id, ByteView payload);
[[nodiscard]] Result<void> outbox_delete(Store& store, std::int64_t id);
// Ascending id; entries that do not open or are not UTF-8 are left out (and left in place).
[[nodiscard]] Result<std::vector<OutboxEntry>> outbox_list(Store& store);
// The same, only the entries whose id is above `after`: nothing else is opened.
[[nodiscard]] Result<std::vector<OutboxEntry>> outbox_list_after(Store& store, std::int64_t after);
[[nodiscard]] Result<std::int64_t> outbox_count(Store& store);
// Whether the entry is still queued, whatever it holds: nothing is opened.
[[nodiscard]] Result<bool> outbox_contains(Store& store, std::int64_t id);
// 0 for an absent id; values outside 0..u32 max read as u32 max.
[[nodiscard]] Result<std::uint32_t> outbox_tentativi_get(Store& store, std::int64_t id);
[[nodiscard]] Result<std::uint32_t> outbox_tentativi_bump(Store& store, std::int64_t id);

}  // namespace qv::store
