/*
 * Patches and reads the stored group record. apply_group_state merges view settings and the timer
 * into it, clear_pending_mark drops the invitation mark for both of its callers, and the rest
 * answer from the store or from a member list. The coroutines here take `group_ops_lock` before
 * the store lock, so their work does not interleave with another holder's.
 */
#include "gruppi/utilita_di_gruppo.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/invio.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"

namespace qv::client::gruppi {

// Load and save do not share one hold of the store lock, so the caller keeps `group_ops_lock`, as
// apply_group_state_in_turn does.
std::expected<void, ClientError> apply_group_state(Engine& engine, std::string_view group_id,
                                                   const GroupStatePatch& patch, std::uint64_t now_ms) {
  auto group = load_group_info_locked(engine, group_id);
  if (!group) return std::unexpected(group.error());
  if (!is_populated(*group)) return std::unexpected(errore<Codice::gruppo>("gruppo sconosciuto"));
  if (patch.pinned) group->pinned = *patch.pinned;
  if (patch.muted_until_ms) group->muted_until_ms = *patch.muted_until_ms;
  if (patch.archived) group->archived = *patch.archived;
  // The read mark only moves forward: with 500 stored, a patch of 300 leaves 500.
  if (patch.letto_fino_ms) group->letto_fino_ms = std::max(group->letto_fino_ms, *patch.letto_fino_ms);
  // An explicit unread choice beats the read mark of the same patch.
  if (patch.manual_unread) {
    group->manual_unread = *patch.manual_unread;
  } else if (patch.letto_fino_ms) {
    group->manual_unread = false;
  }
  // Capped so that the cast cannot turn a huge time negative.
  const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(now_ms, std::numeric_limits<std::int64_t>::max()));
  if (patch.timer_seconds) {
    // This guard ends with the block, before the lock is taken again below.
    auto store = engine.store.lock();
    if (auto put = client_result(store::group_timer_put(*store, group_id, *patch.timer_seconds, at)); !put) return put;
    group->termine = *patch.timer_seconds;
  }
  auto store = engine.store.lock();
  return client_result(store::group_put(*store, group_id, protocol::serialize_group_info(*group), at));
}

boost::asio::awaitable<std::expected<void, ClientError>> apply_group_state_in_turn(Engine& engine, std::string group_id,
                                                                                 GroupStatePatch patch,
                                                                                 std::uint64_t now_ms) {
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  co_return apply_group_state(engine, group_id, patch, now_ms);
}

namespace {

// True only when a mark was removed and saved; an unknown group or one without a mark gives false
// and writes nothing.
std::expected<bool, ClientError> clear_pending_mark(Engine& engine, std::string_view group_id) {
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  auto group = load_group_info(*store, group_id, now);
  if (!group) return std::unexpected(group.error());
  if (!is_populated(*group) || !group->richiesta_da) return false;
  group->richiesta_da.reset();
  if (auto saved = save_group_info(*store, *group, now); !saved) return std::unexpected(saved.error());
  return true;
}

}  // namespace

std::expected<void, ClientError> update_group_info_locked(Engine& engine, std::string_view group_id) {
  if (auto cleared = clear_pending_mark(engine, group_id); !cleared) return std::unexpected(cleared.error());
  return {};
}

// The rows the invitation held back leave once it is accepted.
boost::asio::awaitable<std::expected<bool, ClientError>> accept_pending_group(Engine& engine, std::string group_id) {
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  auto accepted = clear_pending_mark(engine, group_id);
  // A second accept finds no mark and starts nothing.
  if (accepted && *accepted) start_send_worker_unless_offline(engine.self.lock());
  co_return accepted;
}

std::expected<std::optional<protocol::AttachmentRef>, ClientError> group_image_of_record(store::Store& store,
                                                                                       std::string_view group_id) {
  auto text = client_result(store::group_get(store, group_id));
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  auto record = protocol::parse_group_info(as_bytes(**text));
  // An unreadable record counts as having no image; only a store failure is an error.
  if (!record) return std::nullopt;
  return std::move(record->image);
}

// Nothing is parsed, so an unreadable record still counts as one.
bool group_has_no_record(Engine& engine, ByteView group_id) {
  auto store = engine.store.lock();
  auto text = store::group_get(*store, to_hex(group_id));
  return text && !*text;
}

// Entries sharing role and ACI count once: three entries, two of them alike in both, give 2. One
// ACI under two roles counts twice.
std::uint32_t distinct_member_count(const std::vector<protocol::MemberRef>& members) {
  std::set<std::pair<protocol::MemberRole, Uuid>> keys;
  for (const auto& m : members) keys.insert({m.role, m.address.aci});
  return static_cast<std::uint32_t>(std::min<std::size_t>(keys.size(), std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace qv::client::gruppi
