/*
 * Keeps one checkpoint row in its own table and, as meta entries, a store-wide alarm, a counted
 * alarm for each contact, a bounded map of counters and a flag. An alarm that is already held and
 * readable keeps its first text until kt_alarms_clear removes it. Contact alarms and counters are
 * read, changed and written back whole.
 */
#include "qv/store/account/trasparenza.hpp"

#include <limits>

#include "qv/protocol/json.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kGossip = "kt-gossip-non-conclusi";

Result<void> put_gossip(Store& store, const std::map<std::string, std::uint32_t>& map) {
  return meta_put(store, kGossip, as_bytes(protocol::json::to_json(map)));
}

}  // namespace

Result<std::optional<KtCheckpoint>> kt_checkpoint_get(Store& store) {
  using Out = std::optional<KtCheckpoint>;
  QV_TRY(auto stmt, store.connection().prepare("SELECT size, root FROM kt_checkpoint WHERE id = 1"));
  QV_TRY(bool row, stmt.step());
  if (!row) return Out{};
  QV_TRY(auto size, stmt.i64(0));
  QV_TRY(auto root, stmt.text(1));
  return Out(KtCheckpoint{size, std::move(root)});
}

// The fixed id 1 keeps the table at a single row, so each put replaces the checkpoint before it.
Result<void> kt_checkpoint_put(Store& store, std::int64_t size, std::string_view root) {
  QV_TRY(auto stmt, store.connection().prepare("INSERT OR REPLACE INTO kt_checkpoint (id, size, root) VALUES (1, ?1, ?2)"));
  stmt.bind_all(size, root);
  return stmt.run();
}

// OR IGNORE keeps the first alarm: a later call leaves the row as it is and still succeeds. The
// insert writes the table directly and seals the value itself under the root key.
Result<void> kt_alarm_set_once(Store& store, std::string_view alarm) {
  auto sealed = seal_blob(store.root_key(), as_bytes(alarm), store.random());
  QV_TRY(auto stmt, store.connection().prepare("INSERT OR IGNORE INTO meta (k, v) VALUES ('kt_alarm', ?1)"));
  stmt.bind(1, sealed);
  return stmt.run();
}

namespace {

constexpr std::string_view kAllarmeDelContatto = "kt_alarm_contatto:";

// The first alarm text noted for a contact, and how many times an alarm has been noted since, the
// first included.
struct AllarmeDelContatto {
  std::string allarme;
  std::uint32_t volte = 0;
};

// The key carries the peer index in hex instead of the address. The prefix must stay the one
// kt_alarms_clear searches for.
std::string contact_alarm_key(const Store& store, std::string_view address_text) {
  return std::string(kAllarmeDelContatto) + peer_idx_of(store, address_text).hex();
}

}  // namespace
}  // namespace qv::store

namespace qv::protocol::json {
// The specialization has to sit in the json namespace, which is why the store namespace closes and
// opens again around it. The two field names are part of the stored form.
template <>
struct Record<store::AllarmeDelContatto> {
  using A = store::AllarmeDelContatto;
  static constexpr std::string_view expecting = "struct AllarmeDelContatto";
  static constexpr auto fields = Fields{field("allarme", &A::allarme), field("volte", &A::volte)};
};
}  // namespace qv::protocol::json

namespace qv::store {

Result<std::uint32_t> kt_contact_alarm_note(Store& store, std::string_view address_text, std::string_view alarm) {
  const std::string key = contact_alarm_key(store, address_text);
  QV_TRY(auto value, meta_get(store, key));
  std::optional<AllarmeDelContatto> held;
  if (value) {
    if (auto read = protocol::json::from_json<AllarmeDelContatto>(as_text(*value))) held = std::move(*read);
  }
  // Noting "a" and then "b" keeps "a", with volte at 2. A record that does not read is replaced by
  // the new alarm, and its count starts again at 1.
  if (!held) held = AllarmeDelContatto{std::string(alarm), 0};
  // The count stops at its maximum, since wrapping round to 0 would make a much repeated alarm
  // look new.
  if (held->volte < std::numeric_limits<std::uint32_t>::max()) ++held->volte;
  QV_TRY_VOID(meta_put(store, key, as_bytes(protocol::json::to_json(*held))));
  return held->volte;
}

Result<std::optional<std::string>> kt_contact_alarm_get(Store& store, std::string_view address_text) {
  QV_TRY(auto value, meta_get(store, contact_alarm_key(store, address_text)));
  if (!value) return std::optional<std::string>{};
  auto read = protocol::json::from_json<AllarmeDelContatto>(as_text(*value));
  // A record that does not read still blocks: its text is what the refusal shows.
  if (!read) return std::optional<std::string>(std::string(as_text(*value)));
  return std::optional<std::string>(std::move(read->allarme));
}

Result<void> kt_alarms_clear(Store& store) {
  // One transaction covers the key search and the deletes, so the store-wide alarm and the contact
  // alarms go together or not at all.
  return joining_write_transaction(store, [](Store& s) -> Result<void> {
    QV_TRY_VOID(meta_delete(s, "kt_alarm"));
    QV_TRY(auto keys, meta_keys_with_prefix(s, kAllarmeDelContatto));
    for (const auto& key : keys) QV_TRY_VOID(meta_delete(s, key));
    return {};
  });
}

Result<std::map<std::string, std::uint32_t>> kt_gossip_non_conclusi_get(Store& store) {
  QV_TRY(auto value, meta_get(store, kGossip));
  if (!value) return std::map<std::string, std::uint32_t>{};
  auto map = protocol::json::from_json<std::map<std::string, std::uint32_t>>(
      as_text(*value));
  // A map that does not read counts as empty, and the next bump writes a new one over it.
  if (!map) return std::map<std::string, std::uint32_t>{};
  return std::move(*map);
}

Result<std::uint32_t> kt_gossip_non_conclusi_bump(Store& store, std::string_view key) {
  QV_TRY(auto map, kt_gossip_non_conclusi_get(store));
  auto it = map.find(std::string(key));
  if (it == map.end()) {
    // A full map makes room by dropping the smallest key in sort order, whatever its count. If a
    // full map starts with "a", adding "b" removes "a" and its count, and "b" ends this call at 1.
    if (map.size() >= kGossipMassimo) map.erase(map.begin());
    it = map.emplace(std::string(key), 0).first;
  }
  if (it->second < std::numeric_limits<std::uint32_t>::max()) ++it->second;
  auto count = it->second;
  QV_TRY_VOID(put_gossip(store, map));
  return count;
}

Result<void> kt_gossip_non_conclusi_remove(Store& store, std::string_view key) {
  QV_TRY(auto map, kt_gossip_non_conclusi_get(store));
  // Nothing was removed, so the write is skipped.
  if (map.erase(std::string(key)) == 0) return {};
  return put_gossip(store, map);
}

namespace {
constexpr std::string_view kStorieConProve = "kt-storie-con-prove";
}  // namespace

Result<bool> kt_storie_con_prove_get(Store& store) {
  QV_TRY(auto value, meta_get(store, kStorieConProve));
  // The presence of the entry is the whole answer; its content is not looked at.
  return value.has_value();
}

Result<void> kt_storie_con_prove_set(Store& store) { return meta_put(store, kStorieConProve, as_bytes("1")); }

}  // namespace qv::store
