/*
 * Stores group records and the single MLS state as sealed blobs. A group's record is sealed under
 * that group's scope key, the MLS state under the root key. Reads fetch the blob, open it and
 * check that the text is UTF-8. Writes of the MLS state are conditional: mls_state_get returns the
 * sealed bytes along with the text, and mls_state_put wants them back to prove that nobody else
 * has written in between.
 */
#include "qv/store/gruppi/gruppi.hpp"

#include "qv/store/base/sealed_blob.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::store {

namespace detail {

// Takes a copy out of the secret buffer and reports bytes that are not UTF-8 with the same error
// as a blob that cannot be opened.
Result<std::string> utf8_payload(const SecretBytes& payload) {
  std::string text(payload.begin(), payload.end());
  if (!protocol::is_utf8(text)) return std::unexpected(StoreError::cannot_open());
  return text;
}

}  // namespace detail

namespace {

Result<Bytes> raw_sealed(Store& store, std::string_view sql, std::string_view group_id) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  stmt.bind(1, group_id);
  // A missing row is an error here, whereas group_get answers with no value.
  QV_TRY_VOID(stmt.require_row());
  return stmt.blob(0);
}

}  // namespace

// The first write for a group also creates its scope key. Reads use scope_key_get instead, so
// looking up a group does not create one.
Result<void> group_put(Store& store, std::string_view group_id, ByteView record, std::int64_t updated_at_ms) {
  QV_TRY(auto key, scope_key_get_or_create(store, scope_gruppo(group_id)));
  auto blob = seal_blob(key.expose(), record, store.random());
  QV_TRY(auto stmt, store.connection().prepare(
                        "INSERT OR REPLACE INTO groups (group_id, sealed, updated_at_ms) VALUES (?1, ?2, ?3)"));
  stmt.bind_all(group_id, blob, updated_at_ms);
  return stmt.run();
}

Result<std::optional<std::string>> group_get(Store& store, std::string_view group_id) {
  Bytes blob;
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT sealed FROM groups WHERE group_id = ?1"));
    stmt.bind(1, group_id);
    QV_TRY(bool row, stmt.step());
    if (!row) return std::optional<std::string>{};
    QV_TRY(blob, stmt.blob(0));
  }
  QV_TRY(auto key, scope_key_get(store, scope_gruppo(group_id)));
  // A row whose key is gone counts as no group. A blob that has its key but does not open is an
  // error, unlike in groups_by_update.
  if (!key) return std::optional<std::string>{};
  QV_TRY(auto payload, open_sealed_blob(key->expose(), blob));
  QV_TRY(auto text, detail::utf8_payload(payload));
  return std::optional<std::string>(std::move(text));
}

Result<std::vector<std::pair<std::string, std::string>>> groups_by_update(Store& store) {
  std::vector<std::pair<std::string, Bytes>> rows;
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT group_id, sealed FROM groups ORDER BY updated_at_ms DESC"));
    QV_TRY(rows, stmt.collect([](const Statement& s) -> Result<std::pair<std::string, Bytes>> {
      QV_TRY(auto id, s.text(0));
      QV_TRY(auto blob, s.blob(1));
      return std::pair(std::move(id), std::move(blob));
    }));
  }
  std::vector<std::pair<std::string, std::string>> out;
  // Rows without a key, or that do not open or are not UTF-8, are skipped so that one damaged
  // group does not hide the rest. A failure of the key lookup itself still ends the listing.
  for (auto& [group_id, blob] : rows) {
    QV_TRY(auto key, scope_key_get(store, scope_gruppo(group_id)));
    if (!key) continue;
    auto payload = open_sealed_blob(key->expose(), blob);
    if (!payload) continue;
    auto text = detail::utf8_payload(*payload);
    if (!text) continue;
    out.emplace_back(std::move(group_id), std::move(*text));
  }
  return out;
}

Result<std::optional<SecretKey32>> group_scope_key_get(Store& store, std::string_view group_id) {
  return scope_key_get(store, scope_gruppo(group_id));
}

Result<std::optional<MlsStateRead>> mls_state_get(Store& store) {
  Bytes blob;
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT sealed FROM mls_state WHERE id = 1"));
    QV_TRY(bool row, stmt.step());
    if (!row) return std::optional<MlsStateRead>{};
    QV_TRY(blob, stmt.blob(0));
  }
  QV_TRY(auto payload, open_sealed_blob(store.root_key(), blob));
  QV_TRY(auto text, detail::utf8_payload(payload));
  // The blob goes back exactly as stored, since mls_state_put compares it byte for byte.
  return std::optional<MlsStateRead>(MlsStateRead{std::move(text), std::move(blob)});
}

Result<std::optional<std::string>> mls_state_text_get(Store& store) {
  QV_TRY(auto read, mls_state_get(store));
  if (!read) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(read->text));
}

// Compare and swap on the sealed bytes. With previous, the row changes only if it still holds
// them; without it, the insert succeeds only if there is no row yet. If two callers both read blob
// A and the first stores B, the second matches no row and gets no value: it must read again before
// retrying.
Result<std::optional<Bytes>> mls_state_put(Store& store, ByteView state, const std::optional<Bytes>& previous) {
  auto fresh = seal_blob(store.root_key(), state, store.random());
  if (previous) {
    QV_TRY(auto stmt, store.connection().prepare("UPDATE mls_state SET sealed = ?1 WHERE id = 1 AND sealed = ?2"));
    stmt.bind_all(fresh, *previous);
    QV_TRY_VOID(stmt.run());
  } else {
    QV_TRY(auto stmt, store.connection().prepare("INSERT OR IGNORE INTO mls_state (id, sealed) VALUES (1, ?1)"));
    stmt.bind(1, fresh);
    QV_TRY_VOID(stmt.run());
  }
  // changes() reports on the latest write of the connection, so no other statement may run between
  // the write and this check.
  if (store.connection().changes() != 1) return std::optional<Bytes>{};
  // The new blob is what the caller passes as previous next time, without another read.
  return std::optional<Bytes>(std::move(fresh));
}

Result<Bytes> group_sealed_raw_get(Store& store, std::string_view group_id) {
  return raw_sealed(store, "SELECT sealed FROM groups WHERE group_id = ?1", group_id);
}

Result<Bytes> group_draft_sealed_raw_get(Store& store, std::string_view group_id) {
  return raw_sealed(store, "SELECT sealed FROM group_drafts WHERE group_id = ?1", group_id);
}

}  // namespace qv::store
