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

struct DraftKey {
  std::string row_id;
  std::optional<IndiceCieco> key_idx;
};

struct DraftTable {
  // ?1 the row's id.
  std::string_view remove;
  // ?1 the row's id, ?2 the sealed payload, ?3 the time.
  std::string_view replace;
  // The row's id, the sealed payload and the time, newest first.
  std::string_view list;
  // The row's id as the caller knows it (empty for a row named by its index) and the index of
  // the key slot that seals its payload, from the first column of `list`.
  Result<DraftKey> (*key_of)(const Store& store, const Statement& row);
};

struct OpenedDraft {
  std::string row_id;
  SecretBytes payload;
  std::int64_t at_ms;
};

[[nodiscard]] Result<void> draft_remove(Store& store, const DraftTable& table, const ChiaveDelleRighe& row_id);
[[nodiscard]] Result<void> draft_seal(Store& store, const DraftTable& table, const ChiaveDelleRighe& row_id, const KeyScope& scope,
                        ByteView payload, std::int64_t at_ms);
// Newest first; a draft whose key is gone or that no longer opens is left out.
[[nodiscard]] Result<std::vector<OpenedDraft>> drafts_opened(Store& store, const DraftTable& table);

}  // namespace qv::store::detail
