#include "base/verifica.hpp"

#include <algorithm>

#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {

namespace {

Result<bool> table_exists(Connection& connection, std::string_view name) {
  QV_TRY(auto stmt, connection.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  stmt.bind(1, name);
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto count, stmt.i64(0));
  return count > 0;
}

bool opens_as_check(const Key32& root_key, ByteView sealed) {
  auto payload = open_sealed_blob(root_key, sealed);
  return payload && std::ranges::equal(*payload, as_bytes(kVerificaRadicePayload));
}

// Root-sealed values of a store that has no check value yet: the wrapped keys of the first
// level, sealed meta values (markers and the alarm are plain) and the tables under the root.
// Every table here exists from the first schema step on.
constexpr std::string_view kSamples[] = {
    "SELECT wrapped FROM key_slots WHERE parent_idx IS NULL LIMIT 4",
    "SELECT v FROM meta WHERE k <> 'kt_alarm' AND typeof(v) = 'blob' AND length(v) >= 48 LIMIT 4",
    "SELECT sealed FROM prekey_secrets LIMIT 1",
    "SELECT sealed FROM seen_policies LIMIT 1",
    "SELECT sealed FROM mls_state LIMIT 1",
};

}  // namespace

Result<void> root_key_verify(Connection& connection, const Key32& root_key) {
  QV_TRY(bool has_meta, table_exists(connection, "meta"));
  if (!has_meta) return {};
  {
    QV_TRY(auto stmt, connection.prepare("SELECT v FROM meta WHERE k = ?1"));
    stmt.bind(1, kVerificaRadiceKey);
    QV_TRY(bool row, stmt.step());
    if (row) {
      QV_TRY(auto sealed, stmt.blob(0));
      if (!opens_as_check(root_key, sealed)) return std::unexpected(StoreError::cannot_open());
      return {};
    }
  }
  bool sampled = false;
  for (auto sql : kSamples) {
    QV_TRY(auto stmt, connection.prepare(sql));
    while (true) {
      QV_TRY(bool row, stmt.step());
      if (!row) break;
      QV_TRY(auto sealed, stmt.blob(0));
      sampled = true;
      // A tag that verifies cannot come from another key.
      if (open_sealed_blob(root_key, sealed)) return {};
    }
  }
  if (sampled) return std::unexpected(StoreError::cannot_open());
  return {};
}

Result<void> root_check_put(Store& store) {
  auto sealed = seal_blob(store.root_key(), as_bytes(kVerificaRadicePayload), store.random());
  {
    QV_TRY(auto stmt, store.connection().prepare("INSERT OR IGNORE INTO meta (k, v) VALUES (?1, ?2)"));
    stmt.bind_all(kVerificaRadiceKey, sealed);
    QV_TRY_VOID(stmt.run());
  }
  // Another connection with another key may have written it first.
  QV_TRY(auto stmt, store.connection().prepare("SELECT v FROM meta WHERE k = ?1"));
  stmt.bind(1, kVerificaRadiceKey);
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto stored, stmt.blob(0));
  if (!opens_as_check(store.root_key(), stored)) return std::unexpected(StoreError::cannot_open());
  return {};
}

}  // namespace qv::store
