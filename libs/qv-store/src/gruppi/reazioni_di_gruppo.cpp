/*
 * Stores reactions, votes and the message timer of a group. Reactions and votes go through one
 * pair of helpers that differ only in the SQL they are handed. The member and the value are sealed
 * together under the group's scope key, while the row is addressed by a keyed index of the member.
 * Timers are plain rows with no sealing.
 */
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"

#include <iterator>

#include "qv/store/base/keys.hpp"
#include "qv/store/base/migrazioni.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::store {

namespace {

// Reactions and votes share their shape; only the table differs.
struct MemberTable {
  // The three texts share a parameter order: group, message, who, and for the insert also the
  // sealed blob and the time. Changing it in one table means changing the binds in the helpers.
  std::string_view remove;
  std::string_view insert;
  // Column 1 must stay the sealed blob, as the reader takes it by position.
  std::string_view list;
};

constexpr MemberTable kReactions{
    "DELETE FROM group_reactions WHERE group_id = ?1 AND msg_uid = ?2 AND who = ?3",
    "INSERT OR REPLACE INTO group_reactions (group_id, msg_uid, who, sealed, at_ms)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5)",
    "SELECT who, sealed FROM group_reactions\n"
    "             WHERE group_id = ?1 AND msg_uid = ?2 ORDER BY at_ms ASC",
};

constexpr MemberTable kVotes{
    "DELETE FROM group_votes WHERE group_id = ?1 AND msg_uid = ?2 AND who = ?3",
    "INSERT OR REPLACE INTO group_votes (group_id, msg_uid, who, sealed, at_ms)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5)",
    "SELECT who, sealed FROM group_votes\n"
    "             WHERE group_id = ?1 AND msg_uid = ?2 ORDER BY at_ms ASC",
};

Result<void> member_value_put(Store& store, const MemberTable& table, std::string_view group_id,
                              std::string_view msg_uid, std::string_view member, ByteView value,
                              std::int64_t at_ms) {
  // The index is derived from the root key, so the same member always lands on the same who value
  // and can be found again without the name being stored in clear.
  auto who = blind_index(store.root_key(), "chi", as_bytes(member)).hex();
  // An empty value means removal. This branch comes before the text check and the key lookup, so
  // removing neither rejects a member's name nor creates a key for the group.
  if (value.empty()) {
    QV_TRY(auto stmt, store.connection().prepare(table.remove));
    stmt.bind_all(group_id, msg_uid, who);
    return stmt.run();
  }
  // The reader takes the member back as text.
  if (!protocol::is_utf8(member)) return std::unexpected(StoreError(StoreError::Kind::InvalidValue));
  QV_TRY(auto key, scope_key_get_or_create(store, scope_gruppo(group_id)));
  // The length prefix marks where the member ends and the value begins, so both come back from a
  // single blob.
  auto blob = seal_blob(key.expose(), join_len16_prefixed(as_bytes(member), value), store.random());
  QV_TRY(auto stmt, store.connection().prepare(table.insert));
  stmt.bind_all(group_id, msg_uid, who, blob, at_ms);
  return stmt.run();
}

Result<std::vector<std::pair<std::string, Bytes>>> member_values_list(Store& store, const MemberTable& table,
                                                                      std::string_view group_id,
                                                                      std::string_view msg_uid) {
  using Rows = std::vector<std::pair<std::string, Bytes>>;
  QV_TRY(auto key, scope_key_get(store, scope_gruppo(group_id)));
  // A group without a key has nothing that could be opened, so the list is empty rather than an
  // error, and reading never creates the key.
  if (!key) return Rows{};
  QV_TRY(auto stmt, store.connection().prepare(table.list));
  stmt.bind_all(group_id, msg_uid);
  Rows out;
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return out;
    QV_TRY(auto blob, stmt.blob(1));
    // A blob that does not open is skipped and the remaining rows are still listed, unlike a
    // database error, which ends the call.
    if (auto parts = open_len16_prefixed(key->expose(), blob, false)) out.push_back(std::move(*parts));
  }
}

}  // namespace

Result<void> group_reaction_put(Store& store, std::string_view group_id, std::string_view msg_uid,
                                std::string_view member, std::string_view emoji, std::int64_t at_ms) {
  // An empty emoji therefore withdraws the member's reaction.
  return member_value_put(store, kReactions, group_id, msg_uid, member, as_bytes(emoji), at_ms);
}

Result<std::vector<std::pair<std::string, std::string>>> group_reactions_list(Store& store, std::string_view group_id,
                                                                              std::string_view msg_uid) {
  QV_TRY(auto rows, member_values_list(store, kReactions, group_id, msg_uid));
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [member, value] : rows) {
    std::string emoji(value.begin(), value.end());
    // Bytes that are not valid text give an empty emoji, but the member stays in the list.
    if (!protocol::is_utf8(emoji)) emoji.clear();
    out.emplace_back(std::move(member), std::move(emoji));
  }
  return out;
}

Result<std::set<std::string, std::less<>>> group_reacted_uids(Store& store, std::string_view group_id) {
  // Reads only the clear msg_uid column, so no key is needed and reactions that would not open are
  // counted too.
  QV_TRY(auto stmt, store.connection().prepare("SELECT DISTINCT msg_uid FROM group_reactions WHERE group_id = ?1"));
  stmt.bind(1, group_id);
  QV_TRY(auto uids, stmt.collect([](const Statement& row) { return row.text(0); }));
  return std::set<std::string, std::less<>>(std::make_move_iterator(uids.begin()), std::make_move_iterator(uids.end()));
}

Result<void> group_vote_put(Store& store, std::string_view group_id, std::string_view msg_uid,
                            std::string_view member, ByteView vote, std::int64_t at_ms) {
  return member_value_put(store, kVotes, group_id, msg_uid, member, vote, at_ms);
}

Result<std::vector<std::pair<std::string, Bytes>>> group_votes_list(Store& store, std::string_view group_id,
                                                                    std::string_view msg_uid) {
  return member_values_list(store, kVotes, group_id, msg_uid);
}

Result<void> group_timer_put(Store& store, std::string_view group_id, std::uint32_t seconds, std::int64_t at_ms) {
  QV_TRY(auto stmt, store.connection().prepare(
                        "INSERT OR REPLACE INTO group_timers (group_id, seconds, at_ms) VALUES (?1, ?2, ?3)"));
  // Widened to 64 bits so that values above 2147483647 are bound as positive numbers.
  stmt.bind_all(group_id, static_cast<std::int64_t>(seconds), at_ms);
  return stmt.run();
}

Result<std::uint32_t> group_timer_get(Store& store, std::string_view group_id) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT seconds FROM group_timers WHERE group_id = ?1"));
  stmt.bind(1, group_id);
  QV_TRY(bool row, stmt.step());
  // Zero stands both for a group with no row and for a stored timer of zero; callers cannot tell
  // them apart.
  if (!row) return std::uint32_t{0};
  QV_TRY(auto seconds, stmt.i64(0));
  // Keeps the low 32 bits, which returns whatever group_timer_put wrote unchanged; a stored
  // 4294967296 would read as 0.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds) & 0xFFFFFFFFu);
}

}  // namespace qv::store
