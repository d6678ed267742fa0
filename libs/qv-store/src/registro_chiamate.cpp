/*
 * Keeps the call register in two places: a table with one row per one-to-one call, tied to its
 * message by id, and a single JSON record in meta for all group calls. Each group change loads
 * that record, edits it in memory and saves it whole, so the load and the save belong in the same
 * write transaction. Counting and paging only read, and narrow the group entries to the groups the
 * caller names.
 */
#include "qv/store/registro_chiamate.hpp"

#include <algorithm>
#include <set>

#include "qv/store/keys.hpp"
#include "qv/store/meta.hpp"

namespace qv::store {

namespace {

// The meta key of the group record; under another key the entries already saved would no longer be
// found.
constexpr std::string_view kRegistroGruppi = "registro_gruppi_v1";

bool names_group(const std::vector<std::string>& group_ids, const VoceDiGruppo& voce) {
  return std::find(group_ids.begin(), group_ids.end(), voce.group_id) != group_ids.end();
}

// Removes the matching entries and saves when any went; the number removed.
template <typename Match>
Result<std::uint64_t> group_entries_remove(Store& store, Match&& match) {
  // Nothing is written when no entry matches, and the result is then 0.
  QV_TRY(auto register_, call_register_group_load(store));
  auto removed = std::erase_if(register_.voci, match);
  if (removed > 0) QV_TRY_VOID(call_register_group_save(store, register_));
  return static_cast<std::uint64_t>(removed);
}

// Drops entries whose message no longer exists, which the join in the unseen count passes over
// anyway.
Result<void> orphan_rows_delete(Store& store) {
  return store.connection().exec("DELETE FROM registro_chiamate WHERE id NOT IN (SELECT id FROM messages)");
}

}  // namespace

Result<std::uint64_t> call_register_unseen_count(Store& store, const std::vector<std::string>& addresses) {
  std::set<std::string, std::less<>> wanted;
  // A set, so an address given twice is counted once: with 3 unseen calls from it the total is 3,
  // not 6.
  for (const auto& address : addresses) wanted.insert(peer_idx_of(store, address));
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT m.peer_idx, COUNT(*) FROM registro_chiamate r JOIN messages m ON m.id = r.id\n"
                        "WHERE r.non_vista != 0 AND m.state != ?1 GROUP BY m.peer_idx"));
  // A row in this state is an earlier row of a call that has another one, so counting it would
  // show the same call twice.
  stmt.bind(1, "chiamata_doppia");
  std::uint64_t total = 0;
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return total;
    QV_TRY(auto peer_idx, stmt.text(0));
    QV_TRY(auto count, stmt.i64(1));
    if (wanted.contains(peer_idx)) total += static_cast<std::uint64_t>(count);
  }
}

Result<std::uint64_t> call_register_mark_seen(Store& store) {
  // One transaction covers both halves, so the table and the group record are marked seen together
  // or not at all.
  return in_write_transaction(store, [](Store& s) -> Result<std::uint64_t> {
    QV_TRY_VOID(s.connection().exec("UPDATE registro_chiamate SET non_vista = 0 WHERE non_vista != 0"));
    // Must be read before the orphan rows are deleted, since that DELETE replaces the connection's
    // count.
    auto seen = static_cast<std::uint64_t>(s.connection().changes());
    QV_TRY_VOID(orphan_rows_delete(s));
    QV_TRY(auto register_, call_register_group_load(s));
    std::uint64_t group_seen = 0;
    for (auto& voce : register_.voci) {
      if (!voce.non_vista) continue;
      voce.non_vista = false;
      ++group_seen;
    }
    if (group_seen > 0) QV_TRY_VOID(call_register_group_save(s, register_));
    return seen + group_seen;
  });
}

Result<void> call_register_row_delete(Store& store, std::int64_t message_id) {
  QV_TRY(auto stmt, store.connection().prepare("DELETE FROM registro_chiamate WHERE id = ?1"));
  stmt.bind(1, message_id);
  return stmt.run();
}

// Both a missing record and one that does not parse read as an empty register; only a failing read
// of meta is an error.
Result<VociDiGruppo> call_register_group_load(Store& store) {
  QV_TRY(auto value, meta_get(store, kRegistroGruppi));
  if (!value) return VociDiGruppo{};
  std::string text(value->begin(), value->end());
  auto register_ = protocol::json::from_json<VociDiGruppo>(text);
  if (!register_) return VociDiGruppo{};
  return std::move(*register_);
}

Result<void> call_register_group_save(Store& store, const VociDiGruppo& register_) {
  // An empty register is stored as no key at all, which loads back as empty.
  if (register_.voci.empty()) return meta_delete(store, kRegistroGruppi);
  return meta_put(store, kRegistroGruppi, as_bytes(protocol::json::to_json(register_)));
}

Result<std::vector<VoceDiGruppo>> call_register_group_page(Store& store, const std::vector<std::string>& group_ids,
                                                           std::uint64_t limit,
                                                           std::optional<GroupCallCursor> cursor) {
  QV_TRY(auto register_, call_register_group_load(store));
  std::vector<VoceDiGruppo> page;
  for (auto& voce : register_.voci) {
    if (!names_group(group_ids, voce)) continue;
    // The cursor is the last entry already given and is itself left out. With a cursor at at_ms
    // 100 and n 5, the entries (100, 4) and (99, 9) pass, while (100, 5) and (100, 7) do not.
    if (cursor && !(voce.at_ms < cursor->at_ms || (voce.at_ms == cursor->at_ms && voce.n < cursor->n))) continue;
    page.push_back(std::move(voce));
  }
  // Newest first, ties by higher n. This must stay the same order as the cursor test above, or
  // following pages would repeat or lose entries.
  std::sort(page.begin(), page.end(), [](const VoceDiGruppo& a, const VoceDiGruppo& b) {
    return a.at_ms != b.at_ms ? a.at_ms > b.at_ms : a.n > b.n;
  });
  // Cut only after sorting, because the record's own order is not relied on.
  if (page.size() > limit) page.resize(static_cast<std::size_t>(limit));
  return page;
}

Result<std::uint64_t> call_register_group_unseen_count(Store& store, const std::vector<std::string>& group_ids) {
  QV_TRY(auto register_, call_register_group_load(store));
  return static_cast<std::uint64_t>(std::count_if(register_.voci.begin(), register_.voci.end(), [&](const auto& v) {
    return v.non_vista && names_group(group_ids, v);
  }));
}

Result<bool> call_register_group_remove(Store& store, std::uint64_t n) {
  return in_write_transaction(store, [n](Store& s) -> Result<bool> {
    QV_TRY(auto removed, group_entries_remove(s, [n](const VoceDiGruppo& v) { return v.n == n; }));
    return removed > 0;
  });
}

Result<std::uint64_t> call_register_group_clear(Store& store, const std::vector<std::string>& group_ids) {
  return in_write_transaction(store, [&](Store& s) {
    return group_entries_remove(s, [&](const VoceDiGruppo& v) { return names_group(group_ids, v); });
  });
}

// Opens no transaction itself, unlike the two removals above, so it takes part in whatever its
// caller has open.
Result<void> call_register_group_forget(Store& store, std::string_view group_id) {
  QV_TRY_VOID(group_entries_remove(store, [&](const VoceDiGruppo& v) { return v.group_id == group_id; }));
  return {};
}

}  // namespace qv::store
