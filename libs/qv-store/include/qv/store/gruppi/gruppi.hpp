#pragma once
// Each group's record, sealed under the group's own scope key, and this device's MLS state,
// sealed under the root key and written by compare-and-swap on the stored blob.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/store/base/keys.hpp"

namespace qv::store {

[[nodiscard]] Result<void> group_put(Store& store, std::string_view group_id, ByteView record, std::int64_t updated_at_ms);
// None when there is no row or the group has no key.
[[nodiscard]] Result<std::optional<std::string>> group_get(Store& store, std::string_view group_id);
// Newest update first; rows without a key or that do not open are left out.
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> groups_by_update(Store& store);
[[nodiscard]] Result<std::optional<SecretKey32>> group_scope_key_get(Store& store, std::string_view group_id);

struct MlsStateRead {
  std::string text;
  // The blob as stored: the caller's "previous" for its next write.
  Bytes sealed;
};

[[nodiscard]] Result<std::optional<MlsStateRead>> mls_state_get(Store& store);
[[nodiscard]] Result<std::optional<std::string>> mls_state_text_get(Store& store);
// The new stored blob, or none when the row no longer holds `previous` (or, without one, when
// a row already exists); nothing is written then.
[[nodiscard]] Result<std::optional<Bytes>> mls_state_put(Store& store, ByteView state, const std::optional<Bytes>& previous);

// Unopened blobs for the migration that re-seals old group rows; no row is a Database error.
[[nodiscard]] Result<Bytes> group_sealed_raw_get(Store& store, std::string_view group_id);
[[nodiscard]] Result<Bytes> group_draft_sealed_raw_get(Store& store, std::string_view group_id);

namespace detail {
// The payload as text, or CannotOpen when it is not UTF-8.
[[nodiscard]] Result<std::string> utf8_payload(const SecretBytes& payload);
}  // namespace detail

}  // namespace qv::store
