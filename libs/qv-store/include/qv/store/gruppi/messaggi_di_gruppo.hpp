#pragma once
// Every message of every group, one row each, its payload sealed under the group's scope key.
// The store does not know the stored message record itself: the records library hands in a
// codec (see GroupMessageCodec) and the reads return its records.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {

// What the store needs of the stored group message record.
template <class C>
concept GroupMessageCodec = requires(std::string_view text, const typename C::Record& r) {
  { C::parse(text) } -> std::same_as<Result<typename C::Record>>;
  { C::encode(r) } -> std::same_as<Result<std::string>>;
  // Empty when the record has none.
  { C::uid(r) } -> std::convertible_to<std::string_view>;
  { C::sender(r) } -> std::convertible_to<std::string_view>;
  { C::body(r) } -> std::convertible_to<std::string_view>;
  { C::deleted(r) } -> std::same_as<bool>;
  // The tombstone that deletion for everyone leaves.
  { C::blank(r) } -> std::same_as<typename C::Record>;
  { C::attachment_ids(r) } -> std::same_as<std::vector<std::string>>;
};

struct NewGroupMessageRow {
  std::string group_id;
  bool outgoing = false;
  // The encoded record as the group layer built it.
  std::string record;
  std::int64_t at_ms = 0;
  std::string state;
  // A received message whose event is still owed to the interface, marked by the insert itself.
  bool da_annunciare = false;
};

struct GroupMessageRow {
  std::int64_t id = 0;
  std::string group_id;
  bool outgoing = false;
  std::int64_t at_ms = 0;
  std::string state;
  std::optional<std::int64_t> expires_at;
  bool operator==(const GroupMessageRow&) const = default;
};

template <class Record>
struct GroupMessageRecord {
  GroupMessageRow row;
  Record record;
};

struct GroupCursor {
  std::int64_t at_ms;
  std::int64_t id;
};

// The rows the duplicate test of an incoming message looks through.
inline constexpr std::int64_t kUidSeenWindow = 500;

// Seals the record, sets the expiry from the group's timer in force now and marks an outgoing
// row still being sent as having no copy out. Returns the new row id.
[[nodiscard]] Result<std::int64_t> group_message_insert(Store& store, const NewGroupMessageRow& message);
// Moves a row out of "in_invio"; false when another path already did.
[[nodiscard]] Result<bool> group_message_state_cas(Store& store, std::int64_t id, std::string_view state);
// Received messages newer than after_ms among the newest `window` rows.
[[nodiscard]] Result<std::uint64_t> group_unread_count(Store& store, std::string_view group_id, std::int64_t after_ms,
                                         std::uint64_t window);

namespace detail {

struct SealedGroupRow {
  GroupMessageRow row;
  Bytes sealed;
};

struct GroupRows {
  std::optional<SecretKey32> key;
  std::vector<SealedGroupRow> rows;
};

// The group's key (none: no rows are read) and its rows, oldest first.
[[nodiscard]] Result<GroupRows> group_rows_page(Store& store, std::string_view group_id, std::uint64_t limit);
[[nodiscard]] Result<GroupRows> group_rows_before(Store& store, std::string_view group_id, std::optional<GroupCursor> cursor,
                                    std::uint64_t limit);
[[nodiscard]] Result<GroupRows> group_row_get(Store& store, std::string_view group_id, std::int64_t id);
// Payloads of the newest received rows, newest first.
[[nodiscard]] Result<GroupRows> group_incoming_recent(Store& store, std::string_view group_id);
// Every row of the group, unordered (only id and payload are filled).
[[nodiscard]] Result<GroupRows> group_rows_all(Store& store, std::string_view group_id);
// Every row of the group with all its columns, unordered.
[[nodiscard]] Result<GroupRows> group_rows_all_columns(Store& store, std::string_view group_id);
[[nodiscard]] Result<void> group_row_reseal(Store& store, std::int64_t id, ByteView sealed);
// The running query of a search, over the seven columns of its statement.
[[nodiscard]] Result<Statement> group_search_start(Store& store, std::string_view group_id);
[[nodiscard]] Result<std::optional<SealedGroupRow>> group_search_row(Statement& query);
// The same columns of the row the statement stands on.
[[nodiscard]] Result<SealedGroupRow> group_search_columns(const Statement& query);

template <GroupMessageCodec C>
[[nodiscard]] Result<typename C::Record> open_record(const Key32& key, ByteView sealed) {
  QV_TRY(auto payload, open_sealed_blob(key, sealed));
  std::string text(payload.begin(), payload.end());
  auto record = C::parse(text);
  secure_wipe(text.data(), text.size());
  return record;
}

template <GroupMessageCodec C>
[[nodiscard]] Result<std::vector<GroupMessageRecord<typename C::Record>>> group_rows_open(const GroupRows& rows) {
  std::vector<GroupMessageRecord<typename C::Record>> out;
  if (!rows.key) return out;
  for (const auto& row : rows.rows) {
    QV_TRY(auto record, open_record<C>(rows.key->expose(), row.sealed));
    out.push_back({row.row, std::move(record)});
  }
  return out;
}

}  // namespace detail

// The newest `limit` messages, oldest first.
template <GroupMessageCodec C>
[[nodiscard]] Result<std::vector<GroupMessageRecord<typename C::Record>>> group_message_rows_page(Store& store,
                                                                                    std::string_view group_id,
                                                                                    std::uint64_t limit) {
  QV_TRY(auto rows, detail::group_rows_page(store, group_id, limit));
  return detail::group_rows_open<C>(rows);
}

// The `limit` messages strictly before the cursor in (at_ms, id) order, oldest first.
template <GroupMessageCodec C>
[[nodiscard]] Result<std::vector<GroupMessageRecord<typename C::Record>>> group_message_rows_before(
    Store& store, std::string_view group_id, std::optional<GroupCursor> cursor, std::uint64_t limit) {
  QV_TRY(auto rows, detail::group_rows_before(store, group_id, cursor, limit));
  return detail::group_rows_open<C>(rows);
}

template <GroupMessageCodec C>
[[nodiscard]] Result<std::optional<GroupMessageRecord<typename C::Record>>> group_message_get(Store& store,
                                                                                std::string_view group_id,
                                                                                std::int64_t id) {
  using Out = std::optional<GroupMessageRecord<typename C::Record>>;
  QV_TRY(auto rows, detail::group_row_get(store, group_id, id));
  QV_TRY(auto opened, detail::group_rows_open<C>(rows));
  if (opened.empty()) return Out{};
  return Out(std::move(opened.front()));
}

// Whether a received message with this sender and uid is among the newest stored ones; rows
// that do not open or parse are passed over.
template <GroupMessageCodec C>
[[nodiscard]] Result<bool> group_incoming_uid_seen(Store& store, std::string_view group_id, std::string_view sender,
                                     std::string_view uid) {
  if (uid.empty()) return false;
  QV_TRY(auto rows, detail::group_incoming_recent(store, group_id));
  if (!rows.key) return false;
  for (const auto& row : rows.rows) {
    auto record = detail::open_record<C>(rows.key->expose(), row.sealed);
    if (!record) continue;
    if (std::string_view(C::uid(*record)) == uid && std::string_view(C::sender(*record)) == sender) return true;
  }
  return false;
}

// The next row of a running search whose body holds the lower-cased query.
template <GroupMessageCodec C>
[[nodiscard]] Result<std::optional<GroupMessageRecord<typename C::Record>>> group_search_next_hit(Statement& query, Store& store,
                                                                                    std::string_view lowered) {
  using Out = std::optional<GroupMessageRecord<typename C::Record>>;
  while (true) {
    QV_TRY(auto row, detail::group_search_row(query));
    if (!row) return Out{};
    QV_TRY(auto key, scope_key_get(store, scope_gruppo(row->row.group_id)));
    if (!key) continue;
    auto payload = open_sealed_blob(key->expose(), row->sealed);
    if (!payload) continue;
    std::string text(payload->begin(), payload->end());
    auto record = C::parse(text);
    secure_wipe(text.data(), text.size());
    if (!record) return std::unexpected(record.error());
    if (protocol::detail::to_lower_full(C::body(*record)).find(lowered) == std::string::npos) continue;
    return Out(GroupMessageRecord<typename C::Record>{std::move(row->row), std::move(*record)});
  }
}

// Hits newest first; only the body text is searched.
template <GroupMessageCodec C>
[[nodiscard]] Result<std::vector<GroupMessageRecord<typename C::Record>>> group_messages_search(Store& store,
                                                                                  std::string_view group_id,
                                                                                  std::string_view query,
                                                                                  std::size_t limit) {
  std::vector<GroupMessageRecord<typename C::Record>> hits;
  auto lowered = protocol::detail::to_lower_full(query);
  if (lowered.empty() || limit == 0) return hits;
  QV_TRY(auto running, detail::group_search_start(store, group_id));
  while (hits.size() < limit) {
    QV_TRY(auto hit, group_search_next_hit<C>(running, store, lowered));
    if (!hit) break;
    hits.push_back(std::move(*hit));
  }
  return hits;
}

struct DeletedForEveryone {
  std::int64_t id;
  // Attachments the message named before it became a tombstone, for the orphan check; empty
  // when it was already deleted.
  std::vector<std::string> orphan_ids;
};

// The sender's own message with this uid becomes a tombstone; none when there is none.
template <GroupMessageCodec C>
[[nodiscard]] Result<std::optional<DeletedForEveryone>> group_message_delete_for_everyone(Store& store, std::string_view group_id,
                                                                            std::string_view uid,
                                                                            std::string_view sender) {
  using Out = std::optional<DeletedForEveryone>;
  QV_TRY(auto rows, detail::group_rows_all(store, group_id));
  if (!rows.key) return Out{};
  const Key32& key = rows.key->expose();
  for (const auto& row : rows.rows) {
    QV_TRY(auto record, detail::open_record<C>(key, row.sealed));
    if (std::string_view(C::uid(record)) != uid || std::string_view(C::sender(record)) != sender) continue;
    if (C::deleted(record)) return Out(DeletedForEveryone{row.row.id, {}});
    QV_TRY(auto text, C::encode(C::blank(record)));
    auto sealed = seal_blob(key, as_bytes(text), store.random());
    secure_wipe(text.data(), text.size());
    QV_TRY_VOID(detail::group_row_reseal(store, row.row.id, sealed));
    return Out(DeletedForEveryone{row.row.id, C::attachment_ids(record)});
  }
  return Out{};
}

}  // namespace qv::store
