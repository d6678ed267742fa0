#pragma once
// This account's access key and its publication epoch, and for each counterpart the access key
// this client sends with, with where it came from: a dedicated key carried by an invitation
// (replaced only by another dedicated key) or a key taken from one of the counterpart's messages.

#include <cstdint>
#include <optional>

#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// None until one is made, or when the stored value is not 32 bytes.
[[nodiscard]] Result<std::optional<Key32>> access_key_get(Store& store);
[[nodiscard]] Result<Key32> access_key_get_or_create(Store& store);
[[nodiscard]] Result<void> access_key_put(Store& store, const Key32& key);
[[nodiscard]] Result<std::uint64_t> access_epoch_next(Store& store);
// The stored epoch never goes down.
[[nodiscard]] Result<void> access_epoch_raise_to(Store& store, std::uint64_t epoch);

// None when there is no key, no conversation key or the stored key does not read.
[[nodiscard]] Result<std::optional<Key32>> peer_access_key_get(Store& store, const protocol::IdentityAddress& peer);
[[nodiscard]] Result<void> peer_access_key_put(Store& store, const protocol::IdentityAddress& peer, const Key32& key,
                                 std::int64_t at_ms, bool dedicata, bool from_message);

struct PeerAccessKeyInfo {
  std::int64_t at_ms;
  bool only_from_message;
  bool operator==(const PeerAccessKeyInfo&) const = default;
};
[[nodiscard]] Result<std::optional<PeerAccessKeyInfo>> peer_access_key_info(Store& store, const protocol::IdentityAddress& peer);

struct PeerAccessKey {
  Key32 key;
  PeerAccessKeyInfo info;
  bool operator==(const PeerAccessKey&) const = default;
};
// The key and what is known of it in one read; none as `peer_access_key_get` gives none.
[[nodiscard]] Result<std::optional<PeerAccessKey>> peer_access_key_with_info(Store& store,
                                                                            const protocol::IdentityAddress& peer);
// Removes the key only when it is exactly `key`.
[[nodiscard]] Result<void> peer_access_key_delete_if(Store& store, const protocol::IdentityAddress& peer, const Key32& key);
[[nodiscard]] Result<void> peer_access_key_delete_non_dedicated(Store& store, const protocol::IdentityAddress& peer);

}  // namespace qv::store
