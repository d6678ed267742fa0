#pragma once
// Every one-to-one message of the store, opened, grouped by conversation and oldest first, for
// the export archive. The stored message record is the records library's: the caller hands in
// how one opened row becomes a record.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {

struct PeerMessageRow {
  std::int64_t id = 0;
  std::optional<IndiceCieco> peer_idx;
  bool outgoing = false;
  std::int64_t at_ms = 0;
  std::string state;
  std::optional<std::int64_t> expires_at;
};

namespace detail {
[[nodiscard]] Result<Statement> export_rows_start(Store& store);
// The next row and its sealed body; none after the last.
[[nodiscard]] Result<std::optional<std::pair<PeerMessageRow, Bytes>>> export_row_next(Statement& rows);
}  // namespace detail

// Rows of erased conversations are left out; any other failure fails the whole listing.
// `build` turns a row and its opened payload text into a record, or fails with Serialization.
template <typename Build>
  requires std::invocable<Build&, const PeerMessageRow&, std::string_view>
auto messages_all_for_export(Store& store, Build&& build)
    -> Result<std::vector<typename std::invoke_result_t<Build&, const PeerMessageRow&, std::string_view>::value_type>> {
  std::vector<typename std::invoke_result_t<Build&, const PeerMessageRow&, std::string_view>::value_type> out;
  QV_TRY(auto rows, detail::export_rows_start(store));
  while (true) {
    QV_TRY(auto next, detail::export_row_next(rows));
    if (!next) return out;
    auto& [row, sealed] = *next;
    QV_TRY(auto key, key_slot_lookup(store, row.peer_idx));
    if (!key) continue;
    QV_TRY(auto payload, open_sealed_blob(key->expose(), sealed));
    std::string text(payload.begin(), payload.end());
    auto record = build(static_cast<const PeerMessageRow&>(row), std::string_view(text));
    secure_wipe(text.data(), text.size());
    if (!record) return std::unexpected(record.error());
    out.push_back(std::move(*record));
  }
}

}  // namespace qv::store
