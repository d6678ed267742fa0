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

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/servizio/id_batch.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/log.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/messaggi/registro_chiamate.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::store {

struct ResealTable {
  std::string_view table;
  std::vector<std::string_view> columns;
};

// Seals every listed column of the rows whose `key_column` is `key_value` afresh under the new
// key; a row with a value that does not open under the old key is deleted. Table and column
// names are the store's own, never outside input.
[[nodiscard]] Result<void> conversation_reseal_rows(Store& store, std::span<const ResealTable> tables, std::string_view key_column,
                                      const ChiaveDelleRighe& key_value, const Key32& old_key, const Key32& new_key);

// The tables of a group sealed under its key, in the order they are re-sealed.
std::span<const ResealTable> group_reseal_tables();
// The same for a one-to-one conversation, keyed by peer_idx.
std::span<const ResealTable> conversation_reseal_tables();

template <class Record>
struct GroupClearResult {
  protocol::Svuotamento svuotamento;
  std::vector<GroupMessageRecord<Record>> deleted_group_messages;
  bool rotated = false;
};

struct ClearResult {
  protocol::Svuotamento svuotamento;
  std::vector<StoredMessage> deleted_messages;
  bool rotated = false;
};

// Drops the conversation's entries from a list kept in meta by another part of the client (the
// pending view-once views): all of them without a clear record, else those of its uids. The
// conversation is the group identifier or the counterpart's address text.
using ClearListPurge =
    std::function<Result<void>(Store&, std::string_view conversation, const std::optional<protocol::Svuotamento>&)>;
// Hands the deleted call rows of a one-to-one conversation to the register of removed calls,
// so that a late copy of such a call does not come back.
using RemovedCallsNote = std::function<Result<void>(Store&, const std::vector<StoredMessage>& call_rows)>;

inline constexpr std::string_view kRigaIllegibileTenuta =
    "riga illeggibile tenuta: uno svuotamento parziale non la copre";

namespace detail {

struct ClearedRow {
  std::string uid;
  std::uint64_t at_ms;
};

// A message row read whole before any is deleted; `item` is its opened record.
template <class Item>
struct HeldMessage {
  std::int64_t id;
  std::uint64_t at_ms;
  Result<Item> item;
};

// Whether a readable message is covered by the clear record.
bool svuotamento_covers(const protocol::Svuotamento& clear, const std::unordered_set<std::string>& uids,
                        std::string_view uid, std::uint64_t at_ms);
protocol::Svuotamento svuotamento_of(std::vector<ClearedRow> cleared);
std::vector<std::string> cleared_uids(const std::vector<ClearedRow>& cleared);
[[nodiscard]] Result<void> group_row_delete(Store& store, std::int64_t id);
// Reactions and votes of the deleted uids, or all of the group's without a clear record; then
// the draft.
[[nodiscard]] Result<void> group_clear_dependents(Store& store, std::string_view group_id, bool whole,
                                    const std::vector<std::string>& uids);
// Replaces the scope's key and re-seals the tables' rows of this conversation under the new
// one; false when the scope had no key.
[[nodiscard]] Result<bool> scope_key_rotate_and_reseal(Store& store, const KeyScope& scope, std::span<const ResealTable> tables,
                               std::string_view key_column, const ChiaveDelleRighe& key_value);

// Deletes, in the order held, the rows that the clear covers (every row without one) and hands
// each deleted record that opened to `keep`. Only a whole clear removes what no longer reads:
// a reader fault must not cost messages.
template <class Item, class UidOf, class Delete, class Keep>
[[nodiscard]] Result<std::vector<ClearedRow>> covered_rows_delete(Store& store, std::vector<HeldMessage<Item>>& rows,
                                               const std::optional<protocol::Svuotamento>& clear, UidOf&& uid_of,
                                               Delete&& remove, Keep&& keep) {
  std::unordered_set<std::string> listed;
  if (clear) listed.insert(clear->uid.begin(), clear->uid.end());
  std::vector<ClearedRow> cleared;
  for (auto& row : rows) {
    std::string uid = row.item ? std::string(uid_of(*row.item)) : std::string();
    if (clear) {
      if (!row.item) {
        log_event({"warn", "qv_store::store::svuotamento", std::string(kRigaIllegibileTenuta), row.item.error().text()});
        continue;
      }
      if (!svuotamento_covers(*clear, listed, uid, row.at_ms)) continue;
    }
    QV_TRY_VOID(remove(store, row.id));
    cleared.push_back({uid, row.at_ms});
    if (row.item) keep(std::move(*row.item));
  }
  return cleared;
}

}  // namespace detail

// Runs inside the caller's transaction; a group without a key is left as it is.
template <GroupMessageCodec C>
[[nodiscard]] Result<GroupClearResult<typename C::Record>> group_clear_until(Store& store, std::string_view group_id,
                                                               const std::optional<protocol::Svuotamento>& clear,
                                                               std::span<const ClearListPurge> purges = {}) {
  using Item = GroupMessageRecord<typename C::Record>;
  GroupClearResult<typename C::Record> result;
  for (const auto& purge : purges) QV_TRY_VOID(purge(store, group_id, clear));
  if (!clear) QV_TRY_VOID(call_register_group_forget(store, group_id));

  QV_TRY(auto rows, detail::group_rows_all_columns(store, group_id));
  if (!rows.key) return result;
  QV_TRY_VOID(maintenance_token_renew(store));

  std::vector<detail::HeldMessage<Item>> held;
  for (auto& row : rows.rows) {
    auto record = detail::open_record<C>(rows.key->expose(), row.sealed);
    auto at_ms = static_cast<std::uint64_t>(row.row.at_ms);
    auto id = row.row.id;
    held.push_back({id, at_ms,
                    record ? Result<Item>(Item{std::move(row.row), std::move(*record)})
                           : Result<Item>(std::unexpected(record.error()))});
  }
  QV_TRY(auto cleared, detail::covered_rows_delete(
                           store, held, clear, [](const Item& item) { return std::string_view(C::uid(item.record)); },
                           detail::group_row_delete,
                           [&](Item&& item) { result.deleted_group_messages.push_back(std::move(item)); }));

  QV_TRY_VOID(detail::group_clear_dependents(store, group_id, !clear, detail::cleared_uids(cleared)));
  QV_TRY(result.rotated, detail::scope_key_rotate_and_reseal(store, scope_gruppo(group_id), group_reseal_tables(), "group_id", group_id));
  result.svuotamento = detail::svuotamento_of(std::move(cleared));
  return result;
}

// Runs inside the caller's transaction; a conversation without a key is left as it is, apart
// from the purges.
[[nodiscard]] Result<ClearResult> conversation_clear_until(Store& store, const protocol::IdentityAddress& peer,
                                             const std::optional<protocol::Svuotamento>& clear,
                                             std::span<const ClearListPurge> purges = {},
                                             const RemovedCallsNote& removed_calls = {});
[[nodiscard]] Result<ClearResult> conversation_clear_until_tx(Store& store, const protocol::IdentityAddress& peer,
                                                const std::optional<protocol::Svuotamento>& clear,
                                                std::span<const ClearListPurge> purges = {},
                                                const RemovedCallsNote& removed_calls = {});

// In a write transaction of its own, the cleanup after the commit.
template <GroupMessageCodec C>
[[nodiscard]] Result<GroupClearResult<typename C::Record>> group_clear_until_tx(Store& store, std::string_view group_id,
                                                                  const std::optional<protocol::Svuotamento>& clear,
                                                                  std::span<const ClearListPurge> purges = {}) {
  QV_TRY(auto result, in_write_transaction(store, [&](Store& s) { return group_clear_until<C>(s, group_id, clear, purges); }));
  maintenance_run_logged(store);
  return result;
}

}  // namespace qv::store
