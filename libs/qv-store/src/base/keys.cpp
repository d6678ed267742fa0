/*
 * Keeps the keys that seal the store's data in a hierarchy: the root key wraps realm and group
 * keys, and a realm's key wraps those of its peers. Rows of key_slots are found by a blind index
 * of the scope's name, not by the name itself. A lookup tries the in-memory cache, then unwraps
 * the row with its parent's key, climbing as needed. Functions that change a slot also update or
 * clear the cache, and a changed data version empties it before the next lookup.
 */
#include "qv/store/base/keys.hpp"

#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/base/versione.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kAciSeparator = "/aci:";
// Far more conversations and groups than a user has; past it the cache starts again.
constexpr std::size_t kMostScopeIndexes = 65536;

// The first call also clears, having no earlier version to compare. It must run before the cache
// is read, or a key since replaced or deleted in the database could still be returned.
Result<void> check_data_version(Store& store) {
  QV_TRY(auto version, data_version(store));
  auto& cache = store.key_cache();
  if (!cache.last_data_version || *cache.last_data_version != version) key_cache_clear(store);
  cache.last_data_version = version;
  return {};
}

void cache_put(Store& store, const IndiceCieco& idx, const SecretKey32& key) {
  auto& keys = store.key_cache().keys;
  auto it = keys.find(idx);
  if (it == keys.end()) keys.emplace(idx, key);
  else it->second = key;
}

void cache_remove(Store& store, const IndiceCieco& idx) {
  auto& keys = store.key_cache().keys;
  if (auto it = keys.find(idx); it != keys.end()) keys.erase(it);
}

SecretKey32 random_key(Store& store) {
  SecretKey32 key;
  store.random().fill(key.mut());
  return key;
}

}  // namespace

// These texts feed the blind indexes, so changing one would make the slots already stored under it
// impossible to find.
std::string scope_name(const KeyScope& scope) {
  switch (scope.kind) {
    case KeyScope::Kind::Root: return "root";
    case KeyScope::Kind::Realm: return "realm/" + scope.text;
    case KeyScope::Kind::Peer: return "peer/" + scope.text;
    case KeyScope::Kind::Gruppo: return "gruppo/" + scope.text;
  }
  return {};
}

std::optional<KeyScope> scope_parent(const KeyScope& scope) {
  switch (scope.kind) {
    case KeyScope::Kind::Root: return std::nullopt;
    case KeyScope::Kind::Realm:
    case KeyScope::Kind::Gruppo: return KeyScope::root();
    case KeyScope::Kind::Peer: {
      // A peer "r/aci:x" belongs to realm "r". Without the separator, find gives npos and the
      // whole text becomes the realm.
      auto cut = scope.text.find(kAciSeparator);
      return KeyScope::realm(std::string_view(scope.text).substr(0, cut));
    }
  }
  return std::nullopt;
}

IndiceCieco blind_index(const Key32& key, std::string_view label, ByteView name) {
  SecretBytes data(label.begin(), label.end());
  // The zero byte keeps label and name apart: "ab" with "c" and "a" with "bc" would otherwise give
  // the same index. Labels must therefore hold no zero byte.
  data.push_back(0x00);
  data.insert(data.end(), name.begin(), name.end());
  auto digest = derive_blob_key(key, data);
  return IndiceCieco(digest.view());
}

// The index depends on the root key and the name alone, so deleting or rotating a slot leaves the
// cached entry valid.
IndiceCieco scope_idx(const Store& store, const KeyScope& scope) {
  auto name = scope_name(scope);
  auto& cached = store.scope_indexes().by_name;
  if (auto it = cached.find(name); it != cached.end()) return it->second;
  auto idx = blind_index(store.root_key(), "scope", as_bytes(name));
  if (cached.size() >= kMostScopeIndexes) cached.clear();
  cached.emplace(std::move(name), idx);
  return idx;
}

IndiceCieco peer_idx_of(const Store& store, std::string_view address_text) {
  return scope_idx(store, KeyScope::peer(address_text));
}

IndiceCieco gruppo_idx_of(const Store& store, std::string_view group_id) {
  return scope_idx(store, scope_gruppo(group_id));
}

// Remembers the last kHeld results in a ring searched from end to end. A hit does not renew its
// entry; a miss overwrites the oldest one.
IndiceCieco root_blind_index(const Store& store, std::string_view label, ByteView name) {
  auto& recent = store.recent_blind_indexes();
  std::string key;
  key.reserve(label.size() + 1 + name.size());
  key.append(label).push_back('\0');
  key.append(reinterpret_cast<const char*>(name.data()), name.size());
  for (const auto& entry : recent.entries) {
    if (entry && entry->label_and_name == key) return entry->index;
  }
  const auto index = blind_index(store.root_key(), label, name);
  recent.entries[recent.next] = RecentBlindIndexes::Entry{std::move(key), index};
  recent.next = (recent.next + 1) % RecentBlindIndexes::kHeld;
  return index;
}

std::optional<Bytes> uid_idx_of(const Store& store, std::string_view uid) {
  // 128 bits: a collision would drop a message as a copy, and a conversation holds far fewer uids.
  constexpr std::size_t kUidIdxBytes = 16;
  // An empty uid gets no index; otherwise all messages without one would share a single index and
  // look like copies.
  if (uid.empty()) return std::nullopt;
  const auto index = root_blind_index(store, "uid", as_bytes(uid));
  const ByteView bytes = index;
  return Bytes(bytes.begin(), bytes.begin() + kUidIdxBytes);
}

namespace {

// A slot's key is wrapped by its parent slot's, or by the root key: the store hangs a peer's slot
// under its realm's, and that one under the root, no deeper. A longer chain is none the store
// wrote; in a file altered or damaged it may even go round for ever.
constexpr int kSlotsInAChain = 2;

// Gives no key when the slot or its parent is missing, the parent index has the wrong length, or
// the chain is too long. A wrapped key that does not open is an error instead.
Result<std::optional<SecretKey32>> slot_lookup(Store& store, const IndiceCieco& idx, int slots_left) {
  QV_TRY_VOID(check_data_version(store));
  if (auto it = store.key_cache().keys.find(idx); it != store.key_cache().keys.end()) return it->second;

  std::optional<IndiceCieco> parent_idx;
  Bytes wrapped;
  {
    // The inner block ends the statement before the climb to the parent runs the same query.
    QV_TRY(auto stmt, store.connection().prepare("SELECT parent_idx, wrapped FROM key_slots WHERE scope_idx = ?1"));
    stmt.bind(1, idx);
    QV_TRY(bool row, stmt.step());
    if (!row) return std::optional<SecretKey32>{};
    QV_TRY(wrapped, stmt.blob(1));
    QV_TRY(auto parent, stmt.opt_blob(0));
    if (parent) {
      parent_idx = IndiceCieco::from_bytes(*parent);
      if (!parent_idx) return std::optional<SecretKey32>{};
    }
  }

  SecretKey32 parent_key;
  if (!parent_idx) {
    parent_key = SecretKey32(store.root_key());
  } else {
    // A peer starts with 2 and its realm is looked up with 1, so the realm's slot must hang from
    // the root. A slot naming itself as parent stops here on the second step.
    if (slots_left == 1) return std::optional<SecretKey32>{};
    QV_TRY(auto parent, slot_lookup(store, *parent_idx, slots_left - 1));
    if (!parent) return std::optional<SecretKey32>{};
    parent_key = std::move(*parent);
  }
  QV_TRY(auto payload, open_sealed_blob(parent_key.expose(), wrapped));
  if (payload.size() != SecretKey32::size()) return std::unexpected(StoreError::cannot_open());
  SecretKey32 key(std::span<const std::uint8_t, 32>(payload.data(), 32));
  cache_put(store, idx, key);
  return std::optional<SecretKey32>(std::move(key));
}

}  // namespace

Result<std::optional<SecretKey32>> key_slot_lookup(Store& store, const IndiceCieco& idx) {
  return slot_lookup(store, idx, kSlotsInAChain);
}

// No index gives no key, the same answer as a slot that is gone.
Result<std::optional<SecretKey32>> key_slot_lookup(Store& store, const std::optional<IndiceCieco>& idx) {
  if (!idx) return std::optional<SecretKey32>{};
  return key_slot_lookup(store, *idx);
}

Result<std::optional<SecretKey32>> scope_key_get(Store& store, const KeyScope& scope) {
  if (scope.kind == KeyScope::Kind::Root) return std::optional<SecretKey32>(SecretKey32(store.root_key()));
  return key_slot_lookup(store, scope_idx(store, scope));
}

// Creates missing parents first, by recursion that ends at the root, whose key always exists.
Result<SecretKey32> scope_key_get_or_create(Store& store, const KeyScope& scope) {
  QV_TRY(auto existing, scope_key_get(store, scope));
  if (existing) return std::move(*existing);
  auto parent = scope_parent(scope);
  if (!parent) return std::unexpected(StoreError::cannot_open());
  QV_TRY(auto parent_key, scope_key_get_or_create(store, *parent));

  auto key = random_key(store);
  auto wrapped = seal_blob(parent_key.expose(), key.view(), store.random());
  std::optional<IndiceCieco> parent_idx;
  // A NULL parent_idx is how slot_lookup knows that the root key wraps this slot.
  if (parent->kind != KeyScope::Kind::Root) parent_idx = scope_idx(store, *parent);
  {
    QV_TRY(auto stmt, store.connection().prepare(
                          "INSERT OR IGNORE INTO key_slots (scope_idx, parent_idx, wrapped) VALUES (?1, ?2, ?3)"));
    stmt.bind_all(scope_idx(store, scope), parent_idx, wrapped);
    QV_TRY_VOID(stmt.run());
  }
  // Whichever key the table holds now: ours, or one another connection inserted first.
  QV_TRY(auto stored, scope_key_get(store, scope));
  // The insert is ignored when a row already exists. If that row is one slot_lookup gives no key
  // for, such as one with a missing parent, there is still none to return.
  if (!stored) return std::unexpected(StoreError::cannot_open());
  return std::move(*stored);
}

// Returns the old key, then the new one, or nothing when the scope has no slot; it does not create
// one. Data sealed under the old key is not touched here, and once the old key is dropped the
// table no longer holds it.
Result<std::optional<std::pair<SecretKey32, SecretKey32>>> scope_key_rotate(Store& store, const KeyScope& scope) {
  using CoppiaDiChiavi = std::pair<SecretKey32, SecretKey32>;
  if (scope.kind == KeyScope::Kind::Root) return std::unexpected(StoreError::cannot_open());
  QV_TRY(auto old_key, scope_key_get(store, scope));
  if (!old_key) return std::optional<CoppiaDiChiavi>{};
  auto parent = scope_parent(scope);
  if (!parent) return std::unexpected(StoreError::cannot_open());
  QV_TRY(auto parent_key, scope_key_get_or_create(store, *parent));

  auto key = random_key(store);
  auto wrapped = seal_blob(parent_key.expose(), key.view(), store.random());
  auto idx = scope_idx(store, scope);
  {
    QV_TRY(auto stmt, store.connection().prepare("UPDATE key_slots SET wrapped = ?2 WHERE scope_idx = ?1"));
    stmt.bind_all(idx, wrapped);
    QV_TRY_VOID(stmt.run());
  }
  if (store.connection().changes() != 1) return std::unexpected(StoreError::cannot_open());
  // Only after the update has changed exactly one row, so a failed rotation leaves the old key in
  // the cache.
  cache_put(store, idx, key);
  return std::optional<CoppiaDiChiavi>(CoppiaDiChiavi(std::move(*old_key), std::move(key)));
}

// The root has no slot and is refused. The result tells whether a row was there to delete.
Result<bool> scope_key_destroy(Store& store, const KeyScope& scope) {
  if (scope.kind == KeyScope::Kind::Root) return std::unexpected(StoreError::cannot_open());
  auto idx = scope_idx(store, scope);
  // A realm's children are cached under their own indexes.
  if (scope.kind == KeyScope::Kind::Realm) key_cache_clear(store);
  else cache_remove(store, idx);
  QV_TRY(auto stmt, store.connection().prepare("DELETE FROM key_slots WHERE scope_idx = ?1"));
  stmt.bind(1, idx);
  store.count_session_or_contact_write();
  QV_TRY_VOID(stmt.run());
  return store.connection().changes() > 0;
}

Result<bool> key_slot_delete(Store& store, const IndiceCieco& idx) {
  cache_remove(store, idx);
  QV_TRY(auto stmt, store.connection().prepare("DELETE FROM key_slots WHERE scope_idx = ?1"));
  stmt.bind(1, idx);
  store.count_session_or_contact_write();
  QV_TRY_VOID(stmt.run());
  return store.connection().changes() > 0;
}

// Afterwards the root scope alone still has a key, since it comes from the store and not from this
// table.
Result<void> key_slots_wipe(Store& store) {
  key_cache_clear(store);
  store.count_session_or_contact_write();
  return store.connection().exec("DELETE FROM key_slots");
}

void key_cache_clear(Store& store) { store.key_cache().keys.clear(); }

}  // namespace qv::store
