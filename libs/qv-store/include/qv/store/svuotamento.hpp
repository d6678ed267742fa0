#pragma once
// Clearing a conversation: its history goes (whole, or what a clear on another of the user's
// devices covered), then its key is replaced and whatever survives is sealed again under the
// new key, so that anything left under the old one no longer opens.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "qv/protocol/id_batch.hpp"
#include "qv/protocol/message_body.hpp"
#include "qv/store/keys.hpp"
#include "qv/store/log.hpp"
#include "qv/store/messaggi_di_gruppo.hpp"
#include "qv/store/meta.hpp"
#include "qv/store/recupero.hpp"
#include "qv/store/registro_chiamate.hpp"

namespace qv::store {

struct ResealTable {
  std::string_view table;
  std::vector<std::string_view> columns;
};

// Seals every listed column of the rows whose `key_column` is `key_value` afresh under the new
// key; a row with a value that does not open under the old key is deleted. Table and column
// names are the store's own, never outside input.
Result<void> conversation_reseal_rows(Store& store, std::span<const ResealTable> tables, std::string_view key_column,
                                      std::string_view key_value, const Key32& old_key, const Key32& new_key);

// The tables of a group sealed under its key, in the order they are re-sealed.
std::span<const ResealTable> group_reseal_tables();

template <class Record>
struct GroupClearResult {
  protocol::Svuotamento svuotamento;
  std::vector<GroupMessageRecord<Record>> deleted_group_messages;
  bool rotated = false;
};

// Drops the conversation's entries from a list kept in meta by another part of the client (the
// pending view-once views): all of them without a clear record, else those of its uids.
using ClearListPurge =
    std::function<Result<void>(Store&, std::string_view group_id, const std::optional<protocol::Svuotamento>&)>;

inline constexpr std::string_view kRigaIllegibileTenuta =
    "riga illeggibile tenuta: uno svuotamento parziale non la copre";

namespace detail {

struct ClearedRow {
  std::string uid;
  std::uint64_t at_ms;
};

// Whether a readable message is covered by the clear record.
bool svuotamento_covers(const protocol::Svuotamento& clear, const std::unordered_set<std::string>& uids,
                        std::string_view uid, std::uint64_t at_ms);
protocol::Svuotamento svuotamento_of(std::vector<ClearedRow> cleared);
Result<void> group_row_delete(Store& store, std::int64_t id);
// Reactions and votes of the deleted uids, or all of the group's without a clear record; then
// the draft.
Result<void> group_clear_dependents(Store& store, std::string_view group_id, bool whole,
                                    const std::vector<std::string>& uids);

}  // namespace detail

// Runs inside the caller's transaction; a group without a key is left as it is.
template <GroupMessageCodec C>
Result<GroupClearResult<typename C::Record>> group_clear_until(Store& store, std::string_view group_id,
                                                               const std::optional<protocol::Svuotamento>& clear,
                                                               std::span<const ClearListPurge> purges = {}) {
  GroupClearResult<typename C::Record> result;
  for (const auto& purge : purges) QV_TRY_VOID(purge(store, group_id, clear));
  if (!clear) QV_TRY_VOID(call_register_group_forget(store, group_id));

  QV_TRY(auto rows, detail::group_rows_all_columns(store, group_id));
  if (!rows.key) return result;
  QV_TRY_VOID(maintenance_token_renew(store));

  std::unordered_set<std::string> listed;
  if (clear) listed.insert(clear->uid.begin(), clear->uid.end());
  std::vector<detail::ClearedRow> cleared;
  std::vector<std::string> cleared_uids;
  for (auto& row : rows.rows) {
    auto at_ms = static_cast<std::uint64_t>(row.row.at_ms);
    auto record = detail::open_record<C>(rows.key->expose(), row.sealed);
    std::string uid = record ? std::string(C::uid(*record)) : std::string();
    if (clear) {
      // Only a whole clear removes what no longer reads: a reader fault must not cost messages.
      if (!record) {
        log_event({"warn", "qv_store::store::svuotamento", std::string(kRigaIllegibileTenuta), record.error().text()});
        continue;
      }
      if (!detail::svuotamento_covers(*clear, listed, uid, at_ms)) continue;
    }
    QV_TRY_VOID(detail::group_row_delete(store, row.row.id));
    cleared.push_back({uid, at_ms});
    if (!uid.empty()) cleared_uids.push_back(uid);
    if (record) result.deleted_group_messages.push_back({std::move(row.row), std::move(*record)});
  }

  QV_TRY_VOID(detail::group_clear_dependents(store, group_id, !clear, cleared_uids));
  QV_TRY(auto keys, scope_key_rotate(store, scope_gruppo(group_id)));
  if (keys) {
    QV_TRY_VOID(conversation_reseal_rows(store, group_reseal_tables(), "group_id", group_id, keys->first.expose(),
                                         keys->second.expose()));
    result.rotated = true;
  }
  result.svuotamento = detail::svuotamento_of(std::move(cleared));
  return result;
}

// In a write transaction of its own, the cleanup after the commit.
template <GroupMessageCodec C>
Result<GroupClearResult<typename C::Record>> group_clear_until_tx(Store& store, std::string_view group_id,
                                                                  const std::optional<protocol::Svuotamento>& clear,
                                                                  std::span<const ClearListPurge> purges = {}) {
  QV_TRY(auto result, in_write_transaction(store, [&](Store& s) { return group_clear_until<C>(s, group_id, clear, purges); }));
  maintenance_run_logged(store);
  return result;
}

}  // namespace qv::store
