#pragma once
// Removing one-to-one rows for good: one message on this device with what hangs on it, and
// the sweep of every expired message of both tables. Their media go to the orphan queue.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qv/store/messaggi/righe.hpp"

namespace qv::store {

// The deleted message; none when the conversation has no key, the row is missing or belongs
// to another conversation. Atomic: nothing stays of a delete that failed.
[[nodiscard]] Result<std::optional<StoredMessage>> delete_message(Store& store, std::string_view address_text, std::int64_t riga);

struct Scaduti {
  std::vector<std::int64_t> messaggi;
  std::vector<std::int64_t> di_gruppo;
  bool operator==(const Scaduti&) const = default;
};

// Rows whose expires_at is at or before now; a failing key lookup stops it before anything is
// deleted.
[[nodiscard]] Result<Scaduti> sweep_expired_messages(Store& store, std::int64_t now_ms);

}  // namespace qv::store
