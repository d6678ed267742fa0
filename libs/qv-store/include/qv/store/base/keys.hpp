#pragma once
// The key tree below the root key (realms, conversations, groups), each key wrapped under its
// parent's in key_slots, and the blind indexes that name scopes and counterparts on disk.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qv/store/base/indice_cieco.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

struct KeyScope {
  enum class Kind : std::uint8_t { Root, Realm, Peer, Gruppo };

  Kind kind;
  // The realm's text, the counterpart's address text or the group identifier.
  std::string text;

  static KeyScope root() { return {Kind::Root, {}}; }
  static KeyScope realm(std::string_view realm_text) { return {Kind::Realm, std::string(realm_text)}; }
  static KeyScope peer(std::string_view address_text) { return {Kind::Peer, std::string(address_text)}; }

  bool operator==(const KeyScope&) const = default;
};

inline KeyScope scope_gruppo(std::string_view group_id) { return {KeyScope::Kind::Gruppo, std::string(group_id)}; }

std::string scope_name(const KeyScope& scope);
std::optional<KeyScope> scope_parent(const KeyScope& scope);

// The blob-key derivation over the label, 0x00 and the name.
IndiceCieco blind_index(const Key32& key, std::string_view label, ByteView name);

// The same under the store's root key, the last few kept.
IndiceCieco root_blind_index(const Store& store, std::string_view label, ByteView name);

IndiceCieco scope_idx(const Store& store, const KeyScope& scope);
IndiceCieco peer_idx_of(const Store& store, std::string_view address_text);
IndiceCieco gruppo_idx_of(const Store& store, std::string_view group_id);
// The first 16 bytes of the same derivation under the root key and the label "uid": how a
// message row is found by its uid without opening it. None for an empty uid.
std::optional<Bytes> uid_idx_of(const Store& store, std::string_view uid);

[[nodiscard]] Result<std::optional<SecretKey32>> key_slot_lookup(Store& store, const IndiceCieco& scope_idx);
// A row that names no index has no key.
[[nodiscard]] Result<std::optional<SecretKey32>> key_slot_lookup(Store& store, const std::optional<IndiceCieco>& scope_idx);
[[nodiscard]] Result<std::optional<SecretKey32>> scope_key_get(Store& store, const KeyScope& scope);
[[nodiscard]] Result<SecretKey32> scope_key_get_or_create(Store& store, const KeyScope& scope);
// None when the scope has no key; otherwise (old key, new key).
[[nodiscard]] Result<std::optional<std::pair<SecretKey32, SecretKey32>>> scope_key_rotate(Store& store, const KeyScope& scope);
[[nodiscard]] Result<bool> scope_key_destroy(Store& store, const KeyScope& scope);
[[nodiscard]] Result<bool> key_slot_delete(Store& store, const IndiceCieco& scope_idx);
[[nodiscard]] Result<void> key_slots_wipe(Store& store);
void key_cache_clear(Store& store);

}  // namespace qv::store
