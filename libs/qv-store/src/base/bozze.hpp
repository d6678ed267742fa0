#pragma once
// The unsent drafts, one-to-one and of groups: one table each, one row per conversation, its
// payload sealed under that conversation's key. Both kinds are written and listed here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qv/store/base/keys.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store::detail {

struct DraftTable {
  // ?1 the row's id.
  std::string_view remove;
  // ?1 the row's id, ?2 the sealed payload, ?3 the time.
  std::string_view replace;
  // The row's id, the sealed payload and the time, newest first.
  std::string_view list;
  // The index of the key slot that seals a row's payload.
  std::string (*key_idx)(const Store& store, std::string_view row_id);
};

struct OpenedDraft {
  std::string row_id;
  SecretBytes payload;
  std::int64_t at_ms;
};

[[nodiscard]] Result<void> draft_remove(Store& store, const DraftTable& table, std::string_view row_id);
[[nodiscard]] Result<void> draft_seal(Store& store, const DraftTable& table, std::string_view row_id, const KeyScope& scope,
                        ByteView payload, std::int64_t at_ms);
// Newest first; a draft whose key is gone or that no longer opens is left out.
[[nodiscard]] Result<std::vector<OpenedDraft>> drafts_opened(Store& store, const DraftTable& table);

}  // namespace qv::store::detail
