#pragma once
// Named values of the device, sealed under the root key, and the write-transaction discipline.

#include <optional>
#include <string_view>
#include <type_traits>

#include "qv/store/base/keys.hpp"

namespace qv::store {

[[nodiscard]] Result<std::optional<SecretBytes>> meta_get(Store& store, std::string_view key);
// The value as stored, still sealed.
[[nodiscard]] Result<std::optional<Bytes>> meta_get_sealed(Store& store, std::string_view key);
[[nodiscard]] Result<void> meta_put(Store& store, std::string_view key, ByteView payload);
// Deleting an absent key is not an error.
[[nodiscard]] Result<void> meta_delete(Store& store, std::string_view key);
// Keys of one family ("prefix*"), in key order.
[[nodiscard]] Result<std::vector<std::string>> meta_keys_with_prefix(Store& store, std::string_view prefix);

[[nodiscard]] Result<void> liste_put(Store& store, std::optional<ByteView> value);
// Sealed; an alarm that an older version kept in plain text is sealed by this read.
[[nodiscard]] Result<std::optional<std::string>> kt_alarm_get(Store& store);
[[nodiscard]] Result<bool> store_is_blank(Store& store);

namespace detail {
[[nodiscard]] Result<void> transaction_begin_immediate(Store& store);
// A transaction that only reads: its first read fixes one view of the file, and it never waits
// for another process's writer.
[[nodiscard]] Result<void> transaction_begin_read(Store& store);
// COMMIT when the body succeeded, ROLLBACK whatever is still open; the key cache is emptied only
// when the transaction did not commit.
[[nodiscard]] Result<void> transaction_finish(Store& store, bool body_ok);
// Inside the caller's transaction, a step whose writes stand or are taken back on their own.
[[nodiscard]] Result<void> savepoint_begin(Store& store);
// RELEASE when the step succeeded; otherwise ROLLBACK TO and RELEASE, and the key cache is
// emptied, as a rollback does.
[[nodiscard]] Result<void> savepoint_finish(Store& store, bool step_ok);
// The connection's synchronous level brought down to NORMAL when it is above; the level found
// (NORMAL for a store in memory, which waits for no disk and is left as it is).
[[nodiscard]] Result<std::int64_t> synchronous_lower_to_normal(Store& store);
[[nodiscard]] Result<void> synchronous_restore(Store& store, std::int64_t level);
}  // namespace detail

// BEGIN IMMEDIATE, body, COMMIT (ROLLBACK on any failure, which empties the key cache).
template <typename Body>
auto in_write_transaction(Store& store, Body&& body) -> std::invoke_result_t<Body, Store&> {
  QV_TRY_VOID(detail::transaction_begin_immediate(store));
  auto result = body(store);
  auto finished = detail::transaction_finish(store, result.has_value());
  if (!result) return result;
  if (!finished) return std::unexpected(finished.error());
  return result;
}

// Runs `transaction`, one whole write transaction, with its commit not waiting for the disk, and
// notes the commit for `sync_unsynced_commits`; `to_error` turns the store's failures into the
// transaction's own.
template <typename Transaction, typename ToError>
auto without_waiting_for_the_disk(Store& store, Transaction&& transaction, ToError&& to_error)
    -> std::invoke_result_t<Transaction> {
  auto level = detail::synchronous_lower_to_normal(store);
  if (!level) return std::unexpected(to_error(level.error()));
  auto result = transaction();
  // A body kept back rolled back: a sync more, never one less.
  if (result) store.note_unsynced_commit();
  auto restored = detail::synchronous_restore(store, *level);
  if (!result) return result;
  if (!restored) return std::unexpected(to_error(restored.error()));
  return result;
}

// A write transaction whose loss only costs work done again: it does not wait for the disk.
// Under WAL its frames reach the disk with the next commit that does, or the next checkpoint,
// and never after a later commit's; a killed process loses none of it, only a power cut may.
// Inside the caller's transaction the caller's commit decides.
template <typename Body>
auto in_write_transaction_unsynced(Store& store, Body&& body) -> std::invoke_result_t<Body, Store&> {
  if (!store.connection().autocommit()) return body(store);
  return without_waiting_for_the_disk(
      store, [&] { return in_write_transaction(store, std::forward<Body>(body)); },
      [](const StoreError& e) { return e; });
}

// Waits for the disk for every commit that did not, as a commit that waits would: the log is
// synced. Nothing to do when no such commit was made since the last sync, or in memory. Called
// before commits are told kept to anyone: a log cut since they were made fails it as damage.
[[nodiscard]] Result<void> sync_unsynced_commits(Store& store);

// Runs the body inside the caller's open transaction, or in a write transaction of its own.
template <typename Body>
auto joining_write_transaction(Store& store, Body&& body) -> std::invoke_result_t<Body, Store&> {
  if (!store.connection().autocommit()) return body(store);
  return in_write_transaction(store, std::forward<Body>(body));
}

}  // namespace qv::store
