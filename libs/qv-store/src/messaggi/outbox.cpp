/*
 * Keeps payloads in the outbox table until they are deleted, sealed under the store's root key and
 * not under a conversation's key. The row id, the creation time and the count of attempts stay
 * outside the seal, so counting, looking up and bumping need no opening. Listing is the one
 * operation that opens payloads, and it goes in ascending id order.
 */
#include "qv/store/messaggi/outbox.hpp"

#include <limits>
#include <optional>

#include "qv/store/base/meta.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::store {

Result<std::int64_t> outbox_insert(Store& store, ByteView payload, std::int64_t created_at) {
  auto sealed = seal_blob(store.root_key(), payload, store.random());
  QV_TRY(auto stmt, store.connection().prepare("INSERT INTO outbox (sealed, created_at) VALUES (?1, ?2)"));
  stmt.bind_all(sealed, created_at);
  QV_TRY_VOID(stmt.run());
  return store.connection().last_insert_rowid();
}

// Only the sealed payload is replaced; the id, the creation time and the count of attempts stay.
// An id that is gone is no error.
Result<void> outbox_update(Store& store, std::int64_t id, ByteView payload) {
  auto sealed = seal_blob(store.root_key(), payload, store.random());
  QV_TRY(auto stmt, store.connection().prepare("UPDATE outbox SET sealed = ?1 WHERE id = ?2"));
  stmt.bind_all(sealed, id);
  return stmt.run();
}

Result<void> outbox_delete(Store& store, std::int64_t id) {
  QV_TRY(auto stmt, store.connection().prepare("DELETE FROM outbox WHERE id = ?1"));
  stmt.bind(1, id);
  return stmt.run();
}

Result<std::vector<OutboxEntry>> outbox_list(Store& store) {
  // The smallest possible id as an exclusive bound lets every ordinary row through.
  return outbox_list_after(store, std::numeric_limits<std::int64_t>::min());
}

// The bound is exclusive, so passing the last id received continues the list without repeating it.
Result<std::vector<OutboxEntry>> outbox_list_after(Store& store, std::int64_t after) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT id, sealed FROM outbox WHERE id > ?1 ORDER BY id ASC"));
  stmt.bind(1, after);
  std::vector<OutboxEntry> out;
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return out;
    QV_TRY(auto id, stmt.i64(0));
    QV_TRY(auto sealed, stmt.blob(1));
    auto opened = open_sealed_blob(store.root_key(), sealed);
    // An entry that does not open, or is not UTF-8, is left out and the rest still come back. The
    // list can therefore be shorter than outbox_count, which counts rows without opening them.
    if (!opened) continue;
    std::string text(opened->begin(), opened->end());
    if (!protocol::is_utf8(text)) continue;
    out.push_back({id, std::move(text)});
  }
}

Result<std::int64_t> outbox_count(Store& store) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT COUNT(*) FROM outbox"));
  QV_TRY_VOID(stmt.require_row());
  return stmt.i64(0);
}

Result<bool> outbox_contains(Store& store, std::int64_t id) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT 1 FROM outbox WHERE id = ?1"));
  stmt.bind(1, id);
  return stmt.step();
}

Result<std::uint32_t> outbox_tentativi_get(Store& store, std::int64_t id) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT tentativi FROM outbox WHERE id = ?1"));
  stmt.bind(1, id);
  QV_TRY(bool row, stmt.step());
  // A missing entry reads as zero attempts, the same as one not yet tried.
  if (!row) return 0u;
  QV_TRY(auto v, stmt.i64(0));
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // Values too large for the result are held at its maximum. A negative one becomes huge in the
  // cast and ends there too: -1 gives 4294967295.
  auto as_unsigned = static_cast<std::uint64_t>(v);
  return as_unsigned < kMax ? static_cast<std::uint32_t>(as_unsigned) : kMax;
}

Result<std::uint32_t> outbox_tentativi_bump(Store& store, std::int64_t id) {
  // The count only bounds the retries: a bump lost to a crash costs one attempt more.
  return in_write_transaction_unsynced(store, [id](Store& s) -> Result<std::uint32_t> {
    QV_TRY(auto stmt, s.connection().prepare("UPDATE outbox SET tentativi = tentativi + 1 WHERE id = ?1"));
    stmt.bind(1, id);
    QV_TRY_VOID(stmt.run());
    // Read back inside the same transaction, so the number returned includes this bump. For an id
    // that is gone the UPDATE changes nothing and the result is 0.
    return outbox_tentativi_get(s, id);
  });
}

}  // namespace qv::store
