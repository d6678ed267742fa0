/*
 * Clears a conversation up to a given point and moves what survives to a new key. The rows are
 * read and opened under the current key, the covered ones are deleted, then what hangs on them and
 * the draft go, and last the scope key is rotated and the remaining sealed columns are resealed.
 * That order matters, since the old key is needed to read the rows and deleted rows need no
 * resealing. Peers run the whole path here, while groups share its steps through their own tables
 * and statements.
 */
#include "qv/store/base/svuotamento.hpp"

#include <algorithm>
#include <iterator>

#include "messaggi/righe_sigillate.hpp"

namespace qv::store {

namespace {

// Columns whose blobs are sealed under the conversation's key. A sealed column left out of its
// list would stay under the replaced key after a rotation and no longer open.
const std::vector<ResealTable> kGroupTables = {
    {"groups", {"sealed"}},          {"group_messages", {"sealed", "trascrizione"}},
    {"group_reactions", {"sealed"}}, {"group_votes", {"sealed"}},
    {"group_drafts", {"sealed"}},
};

// One key column name serves the whole list, so every table here must have peer_idx.
const std::vector<ResealTable> kResealedConversationTables = {
    {"contacts", {"sealed"}},         {"sessions", {"sealed"}},         {"session_kem_keys", {"sealed"}},
    {"device_lists", {"sealed"}},     {"peer_access_keys", {"sealed"}},
    {"messages", {"sealed_body", "trascrizione"}}, {"reactions", {"sealed"}},
    {"drafts", {"sealed"}},
};

using HeldPeerMessage = detail::HeldMessage<StoredMessage>;

// Every row of the conversation, each opened (or not) under its key, before any is deleted.
Result<std::vector<HeldPeerMessage>> peer_rows_held(Store& store, const IndiceCieco& peer_idx, const Key32& key) {
  // The column order is fixed by position: id is read as 0 and at_ms as 3, and message_from_row
  // gets the same row.
  QV_TRY(auto stmt, store.connection().prepare("SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages\n"
                                                "WHERE peer_idx = ?1"));
  stmt.bind(1, peer_idx);
  return stmt.collect([&](const Statement& row) -> Result<HeldPeerMessage> {
    QV_TRY(auto id, row.i64(0));
    QV_TRY(auto at_ms, row.i64(3));
    // A message that does not open is kept as a held failure, whereas an id or time of the wrong
    // type ends the whole read.
    return HeldPeerMessage{id, static_cast<std::uint64_t>(at_ms), detail::message_from_row(row, key)};
  });
}

// Handed to covered_rows_delete as its way to remove one row. An id that is already gone deletes
// nothing and still succeeds.
Result<void> peer_row_delete(Store& store, std::int64_t id) {
  QV_TRY(auto stmt, store.connection().prepare("DELETE FROM messages WHERE id = ?1"));
  stmt.bind(1, id);
  return stmt.run();
}

// The statements that clear what hangs on a conversation's messages, then its draft.
struct Dependents {
  // The uid_ texts take the uid as ?2 and the others only ?1; binding a parameter the text lacks
  // makes the statement fail at its first step.
  std::string_view all_first, all_second, uid_first, uid_second, draft;
};

constexpr Dependents kPeerDependents = {
    "DELETE FROM reactions WHERE peer_idx = ?1",
    "DELETE FROM read_marks WHERE peer_idx = ?1",
    "DELETE FROM reactions WHERE peer_idx = ?1 AND msg_uid = ?2",
    "DELETE FROM read_marks WHERE peer_idx = ?1 AND msg_uid = ?2",
    "DELETE FROM drafts WHERE peer_idx = ?1",
};

constexpr Dependents kGroupDependents = {
    "DELETE FROM group_reactions WHERE group_id = ?1",
    "DELETE FROM group_votes WHERE group_id = ?1",
    "DELETE FROM group_reactions WHERE group_id = ?1 AND msg_uid = ?2",
    "DELETE FROM group_votes WHERE group_id = ?1 AND msg_uid = ?2",
    "DELETE FROM group_drafts WHERE group_id = ?1",
};

// Everything of the conversation on a whole clear, else only what hangs on the deleted uids.
Result<void> clear_dependents(Store& store, const Dependents& sql, const ChiaveDelleRighe& key_value, bool whole,
                              const std::vector<std::string>& uids) {
  auto run = [&](std::string_view statement, std::optional<std::string_view> uid) -> Result<void> {
    QV_TRY(auto stmt, store.connection().prepare(statement));
    stmt.bind(1, key_value);
    if (uid) stmt.bind(2, *uid);
    return stmt.run();
  };
  // A whole clear goes by conversation alone, so it also removes reactions and marks whose message
  // has no uid or is no longer stored.
  if (whole) {
    QV_TRY_VOID(run(sql.all_first, std::nullopt));
    QV_TRY_VOID(run(sql.all_second, std::nullopt));
  } else {
    for (const auto& uid : uids) {
      QV_TRY_VOID(run(sql.uid_first, uid));
      QV_TRY_VOID(run(sql.uid_second, uid));
    }
  }
  // The draft goes on a partial clear too, even when no uid was deleted.
  return run(sql.draft, std::nullopt);
}

// One row waiting to be resealed: values follow the order of the table's columns, with an empty
// optional for NULL.
struct HeldRow {
  std::int64_t rowid;
  std::vector<std::optional<Bytes>> values;
};

// Reads all the rows before the caller updates any, so the table is not written while a query
// still walks it.
Result<std::vector<HeldRow>> held_rows(Store& store, const ResealTable& table, std::string_view key_column,
                                       const ChiaveDelleRighe& key_value) {
  std::string columns;
  // Names cannot be bound as parameters, so they go into the text: for messages it reads "SELECT
  // rowid, sealed_body, trascrizione FROM messages WHERE peer_idx = ?1".
  for (auto column : table.columns) columns += (columns.empty() ? "" : ", ") + std::string(column);
  QV_TRY(auto stmt, store.connection().prepare(
                        fmt::format("SELECT rowid, {} FROM {} WHERE {} = ?1", columns, table.table, key_column)));
  stmt.bind(1, key_value);
  return stmt.collect([&](const Statement& s) -> Result<HeldRow> {
    HeldRow row;
    QV_TRY(row.rowid, s.i64(0));
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      // Column 0 is the rowid, so the first listed column is read at 1.
      QV_TRY(auto value, s.opt_blob(static_cast<int>(i + 1)));
      row.values.push_back(std::move(value));
    }
    return row;
  });
}

// The row's values sealed under the new key, or none when one does not open under the old.
std::optional<std::vector<std::optional<Bytes>>> resealed(Store& store, const HeldRow& row, const Key32& old_key,
                                                          const Key32& new_key) {
  std::vector<std::optional<Bytes>> out;
  for (const auto& value : row.values) {
    if (!value) {
      out.emplace_back();
      continue;
    }
    auto payload = open_sealed_blob(old_key, *value);
    // One value that does not open gives up the whole row, even if the others did; the caller then
    // deletes it.
    if (!payload) return std::nullopt;
    out.emplace_back(seal_blob(new_key, *payload, store.random()));
  }
  return out;
}

}  // namespace

// Opens no transaction of its own, so the caller must hold one: an error half way would otherwise
// leave some rows under the old key and some under the new.
Result<void> conversation_reseal_rows(Store& store, std::span<const ResealTable> tables, std::string_view key_column,
                                      const ChiaveDelleRighe& key_value, const Key32& old_key, const Key32& new_key) {
  for (const auto& table : tables) {
    QV_TRY(auto rows, held_rows(store, table, key_column, key_value));
    std::string assignments;
    // ?1 is the rowid, so values start at ?2: messages gets "sealed_body = ?2, trascrizione = ?3".
    for (std::size_t i = 0; i < table.columns.size(); ++i)
      assignments += fmt::format("{}{} = ?{}", i == 0 ? "" : ", ", table.columns[i], i + 2);
    auto update = fmt::format("UPDATE {} SET {} WHERE rowid = ?1", table.table, assignments);
    auto remove = fmt::format("DELETE FROM {} WHERE rowid = ?1", table.table);
    for (const auto& row : rows) {
      auto values = resealed(store, row, old_key, new_key);
      // A row that cannot be resealed is removed, as nothing could open it once the old key is
      // replaced.
      QV_TRY(auto stmt, store.connection().prepare(values ? update : remove));
      stmt.bind(1, row.rowid);
      if (values)
        for (std::size_t i = 0; i < values->size(); ++i) stmt.bind(static_cast<int>(i + 2), (*values)[i]);
      QV_TRY_VOID(stmt.run());
    }
  }
  return {};
}

std::span<const ResealTable> group_reseal_tables() { return kGroupTables; }
std::span<const ResealTable> conversation_reseal_tables() { return kResealedConversationTables; }

Result<ClearResult> conversation_clear_until(Store& store, const protocol::IdentityAddress& peer,
                                             const std::optional<protocol::Svuotamento>& clear,
                                             std::span<const ClearListPurge> purges,
                                             const RemovedCallsNote& removed_calls) {
  ClearResult result;
  auto text = protocol::address_to_text(peer);
  // The purges come before the key is looked up, so they run even for a conversation that has
  // none.
  for (const auto& purge : purges) QV_TRY_VOID(purge(store, text, clear));
  auto peer_idx = peer_idx_of(store, text);
  QV_TRY(auto key, scope_key_get(store, KeyScope::peer(text)));
  // With no key there is nothing to open or rotate, and the result goes back empty.
  if (!key) return result;
  QV_TRY_VOID(maintenance_token_renew(store));

  QV_TRY(auto held, peer_rows_held(store, peer_idx, key->expose()));
  QV_TRY(auto cleared, detail::covered_rows_delete(
                           store, held, clear, [](const StoredMessage& m) { return std::string_view(m.message.uid); },
                           peer_row_delete, [&](StoredMessage&& m) { result.deleted_messages.push_back(std::move(m)); }));
  // Copied rather than moved, because the result still returns these messages to the caller.
  std::vector<StoredMessage> call_rows;
  std::ranges::copy_if(result.deleted_messages, std::back_inserter(call_rows),
                       [](const StoredMessage& m) { return m.chiamata.has_value(); });
  if (removed_calls && !call_rows.empty()) QV_TRY_VOID(removed_calls(store, call_rows));

  // No clear given means the whole conversation.
  QV_TRY_VOID(clear_dependents(store, kPeerDependents, peer_idx, !clear, detail::cleared_uids(cleared)));
  // Rotation happens even when no row was deleted.
  QV_TRY(result.rotated,
         detail::scope_key_rotate_and_reseal(store, KeyScope::peer(text), kResealedConversationTables, "peer_idx", peer_idx));
  // Moves the uids out of cleared, so it has to follow cleared_uids.
  result.svuotamento = detail::svuotamento_of(std::move(cleared));
  return result;
}

Result<ClearResult> conversation_clear_until_tx(Store& store, const protocol::IdentityAddress& peer,
                                                const std::optional<protocol::Svuotamento>& clear,
                                                std::span<const ClearListPurge> purges,
                                                const RemovedCallsNote& removed_calls) {
  QV_TRY(auto result, in_write_transaction(store, [&](Store& s) {
           return conversation_clear_until(s, peer, clear, purges, removed_calls);
         }));
  // Reached only once the transaction has succeeded, and kept outside it; its outcome does not
  // change the result.
  maintenance_run_logged(store);
  return result;
}

namespace detail {

// A row without a uid is judged by time alone, up to and including fino_ms. A row with one must be
// listed or be strictly older than prima_di_ms: with fino_ms 500 and prima_di_ms 300, an unlisted
// uid at 299 is covered and one at 300 is not, while a row without uid is covered at 500 and not
// at 501.
bool svuotamento_covers(const protocol::Svuotamento& clear, const std::unordered_set<std::string>& uids,
                        std::string_view uid, std::uint64_t at_ms) {
  if (uid.empty()) return at_ms <= clear.fino_ms;
  if (uids.contains(std::string(uid))) return true;
  return clear.prima_di_ms && at_ms < *clear.prima_di_ms;
}

protocol::Svuotamento svuotamento_of(std::vector<ClearedRow> cleared) {
  protocol::Svuotamento out;
  std::vector<protocol::IdAtTime> entries;
  for (auto& row : cleared) {
    // The latest deleted time: rows at 100, 300 and 200 give 300.
    out.fino_ms = std::max(out.fino_ms, row.at_ms);
    entries.push_back({std::move(row.uid), row.at_ms});
  }
  auto batch = protocol::bounded_id_batch(std::move(entries), 0);
  out.uid = std::move(batch.ids);
  // When set, it lets svuotamento_covers take older rows whose uid is not in the list.
  out.prima_di_ms = batch.continuation;
  return out;
}

std::vector<std::string> cleared_uids(const std::vector<ClearedRow>& cleared) {
  std::vector<std::string> out;
  // Rows without a uid are left out, as no dependent row could be matched to them by uid.
  for (const auto& row : cleared)
    if (!row.uid.empty()) out.push_back(row.uid);
  return out;
}

Result<bool> scope_key_rotate_and_reseal(Store& store, const KeyScope& scope, std::span<const ResealTable> tables,
                               std::string_view key_column, const ChiaveDelleRighe& key_value) {
  QV_TRY(auto keys, scope_key_rotate(store, scope));
  // False tells the caller that the scope had no key to rotate, and no row was touched.
  if (!keys) return false;
  // The pair holds the old key first and the new one second; swapped, no row would open and all of
  // them would be deleted.
  QV_TRY_VOID(conversation_reseal_rows(store, tables, key_column, key_value, keys->first.expose(), keys->second.expose()));
  return true;
}

Result<void> group_row_delete(Store& store, std::int64_t id) {
  QV_TRY(auto stmt, store.connection().prepare("DELETE FROM group_messages WHERE id = ?1"));
  stmt.bind(1, id);
  return stmt.run();
}

// Same rules as for a peer, with group_id bound as ?1 in place of the peer index.
Result<void> group_clear_dependents(Store& store, std::string_view group_id, bool whole,
                                    const std::vector<std::string>& uids) {
  return clear_dependents(store, kGroupDependents, group_id, whole, uids);
}

}  // namespace detail

}  // namespace qv::store
