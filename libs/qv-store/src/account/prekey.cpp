/*
 * Stores prekey secrets sealed under the root key, one row per kind and id, and hands out the ids
 * they use. Ids come from two counters in the meta table, each confined to its own range, and a
 * block is given out only after checking that no stored secret already uses it. It also records
 * which KEM ids are last-resort keys, through a fixed first id, a current id and a list of further
 * ids.
 */
#include "qv/store/account/prekey.hpp"

#include <algorithm>
#include <limits>

#include <fmt/ranges.h>

#include "qv/store/base/meta.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "base/decimale.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::store {

namespace {

// On the path of a new contact's first message: prepared ahead when a session starts.
const SqlAnticipata kLeggiLaPrechiave{"SELECT sealed FROM prekey_secrets WHERE kind = ?1 AND prekey_id = ?2"};
const SqlAnticipata kUsaLaPrechiave{"DELETE FROM prekey_secrets WHERE kind = ?1 AND prekey_id = ?2"};

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Text that is not a decimal number fitting 32 bits gives none, just like a missing value.
Result<std::optional<std::uint32_t>> meta_u32(Store& store, std::string_view key) {
  QV_TRY(auto value, meta_get(store, key));
  if (!value) return std::optional<std::uint32_t>{};
  return parse_decimal<std::uint32_t>(as_text(*value));
}

// One-time ids stay below kPrimoRinnovoId and renewal ids from it up to kLastResortIniziale, so
// that the KEM secrets of both, stored under one kind, never share an id.
struct IdSpace {
  // Meta key under which the next id to hand out is kept.
  std::string_view counter;
  std::uint32_t first;
  // Exclusive: neither an id nor the saved counter may reach it.
  std::uint32_t end;
  // The kind that draws ids from this range beside the KEM secrets.
  PrekeyKind own_kind;
};
constexpr IdSpace kOneTimeSpace{"next_prekey_id", kPrimoPrekeyId, kPrimoRinnovoId, PrekeyKind::OneTime};
constexpr IdSpace kRinnovoSpace{"next_rinnovo_id", kPrimoRinnovoId, kLastResortIniziale, PrekeyKind::Signed};

// Both bounds are inclusive. KEM secrets are checked along with the given kind because they take
// ids from the same ranges.
Result<bool> any_secret_in(Store& store, PrekeyKind kind, std::uint64_t from, std::uint64_t to) {
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT EXISTS (SELECT 1 FROM prekey_secrets WHERE kind IN (?1, ?2) AND prekey_id BETWEEN ?3 AND ?4)"));
  stmt.bind_all(prekey_kind_text(kind), prekey_kind_text(PrekeyKind::Kem), static_cast<std::int64_t>(from),
                static_cast<std::int64_t>(to));
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto found, stmt.i64(0));
  return found != 0;
}

// A stored counter outside its space, or a block that would reach a stored secret, is refused
// rather than written over.
Result<std::uint32_t> take_from_counter(Store& store, const IdSpace& space, std::uint32_t n) {
  QV_TRY(auto stored, meta_u32(store, space.counter));
  // Held in 64 bits so that adding n cannot wrap around near the 32-bit limit and pass the range
  // checks.
  const std::uint64_t start = stored.value_or(space.first);
  const std::uint64_t end = start + n;
  if (start < space.first || start >= space.end) return std::unexpected(StoreError(StoreError::Kind::PrekeyIdInUse));
  // The end must stay strictly below the limit, because it is saved as the next start and a start
  // at the limit is refused.
  if (end >= space.end) return std::unexpected(StoreError(StoreError::Kind::PrekeyIdsExhausted));
  // An empty block has no last id: end - 1 would fall before start.
  if (n > 0) {
    QV_TRY(bool taken, any_secret_in(store, space.own_kind, start, end - 1));
    if (taken) return std::unexpected(StoreError(StoreError::Kind::PrekeyIdInUse));
  }
  // Saves the first id after the block. Taking 10 from a counter at 100 checks ids 100 to 109,
  // saves 110 and returns 100.
  QV_TRY_VOID(meta_put(store, space.counter, as_bytes(std::to_string(end))));
  return static_cast<std::uint32_t>(start);
}

}  // namespace

// These texts are the values of the kind column, so changing one would make rows already stored
// under it unreachable.
std::string_view prekey_kind_text(PrekeyKind kind) {
  switch (kind) {
    case PrekeyKind::Signed: return "signed";
    case PrekeyKind::OneTime: return "one_time";
    case PrekeyKind::Kem: return "kem";
  }
  return {};
}

// A secret already stored under the same kind and id is replaced.
Result<void> prekey_secret_put(Store& store, PrekeyKind kind, std::uint32_t id, ByteView secret) {
  auto sealed = seal_blob(store.root_key(), secret, store.random());
  QV_TRY(auto stmt, store.connection().prepare(
                        "INSERT OR REPLACE INTO prekey_secrets (kind, prekey_id, sealed) VALUES (?1, ?2, ?3)"));
  stmt.bind_all(prekey_kind_text(kind), id, sealed);
  return stmt.run();
}

Result<std::optional<SecretBytes>> prekey_secret_get(Store& store, PrekeyKind kind, std::uint32_t id) {
  Bytes sealed;
  {
    // The inner block ends the statement before the secret is opened; the sealed bytes are kept
    // outside it.
    QV_TRY(auto stmt, store.connection().prepare(kLeggiLaPrechiave));
    stmt.bind_all(prekey_kind_text(kind), id);
    QV_TRY(bool row, stmt.step());
    if (!row) return std::optional<SecretBytes>{};
    QV_TRY(sealed, stmt.blob(0));
  }
  QV_TRY(auto secret, open_sealed_blob(store.root_key(), sealed));
  return std::optional<SecretBytes>(std::move(secret));
}

// Deleting an id that is not stored still succeeds.
Result<void> prekey_secret_delete(Store& store, PrekeyKind kind, std::uint32_t id) {
  QV_TRY(auto stmt, store.connection().prepare(kUsaLaPrechiave));
  stmt.bind_all(prekey_kind_text(kind), id);
  return stmt.run();
}

Result<std::vector<std::uint32_t>> prekey_ids_of_kind(Store& store, PrekeyKind kind) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT prekey_id FROM prekey_secrets WHERE kind = ?1"));
  stmt.bind(1, prekey_kind_text(kind));
  QV_TRY(auto stored, stmt.collect([](const Statement& row) { return row.i64(0); }));
  std::vector<std::uint32_t> ids;
  // Ids outside the 32-bit range are left out instead of being cut down to another key's id:
  // 4294967296 would otherwise become 0.
  for (auto id : stored)
    if (id >= 0 && static_cast<std::uint64_t>(id) <= kMax32) ids.push_back(static_cast<std::uint32_t>(id));
  return ids;
}

Result<std::uint64_t> one_time_prekey_count(Store& store) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT COUNT(*) FROM prekey_secrets WHERE kind = ?1"));
  stmt.bind(1, prekey_kind_text(PrekeyKind::OneTime));
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto count, stmt.i64(0));
  return static_cast<std::uint64_t>(count);
}

// Returns the first of n consecutive ids. The counter is read, checked and advanced in one write
// transaction, so two callers cannot get the same block; it joins a transaction that is already
// open.
Result<std::uint32_t> prekey_ids_allocate(Store& store, std::uint32_t n) {
  return joining_write_transaction(
      store, [n](Store& s) { return take_from_counter(s, kOneTimeSpace, n); });
}

Result<std::uint32_t> rinnovo_id_allocate(Store& store) {
  return joining_write_transaction(
      store, [](Store& s) { return take_from_counter(s, kRinnovoSpace, 1); });
}

Result<std::optional<std::uint32_t>> id_last_resort_get(Store& store) { return meta_u32(store, "id_last_resort"); }

Result<void> id_last_resort_put(Store& store, std::uint32_t id) {
  return meta_put(store, "id_last_resort", as_bytes(std::to_string(id)));
}

// A missing value or one that is not UTF-8 reads as an empty list.
Result<std::vector<std::uint32_t>> ultime_istanze_get(Store& store) {
  QV_TRY(auto value, meta_get(store, "ultime_istanze"));
  if (!value || !protocol::is_utf8(*value)) return std::vector<std::uint32_t>{};
  return parse_comma_list(as_text(*value), parse_decimal<std::uint32_t>);
}

// An id already listed is not added again. Adding 12 to "7,9" stores "7,9,12".
Result<void> ultime_istanze_add(Store& store, std::uint32_t id) {
  QV_TRY(auto ids, ultime_istanze_get(store));
  if (std::ranges::find(ids, id) != ids.end()) return {};
  ids.push_back(id);
  return meta_put(store, "ultime_istanze", as_bytes(fmt::format("{}", fmt::join(ids, ","))));
}

// The fixed first id needs no lookup, so it is tested before the two stored records. With no
// current id stored, the comparison is simply false.
Result<bool> is_last_resort_kem_id(Store& store, std::uint32_t id) {
  if (id == kLastResortIniziale) return true;
  QV_TRY(auto current, id_last_resort_get(store));
  if (current == id) return true;
  QV_TRY(auto ids, ultime_istanze_get(store));
  return std::ranges::find(ids, id) != ids.end();
}

}  // namespace qv::store
