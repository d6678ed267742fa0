#pragma once
// What the client knows about account keys and account chains: the own account key and
// identity, each counterpart's newest verified chain head, and the own chain's head and acts.

#include <optional>
#include <string_view>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

struct TestaCatena {
  std::uint64_t numero = 0;
  Digest32 hash{};
  bool operator==(const TestaCatena&) const = default;
};

struct TestaCatenaSalvata {
  std::uint64_t numero = 0;
  Digest32 hash{};
  std::optional<protocol::IdentityPublic> identita;
  bool operator==(const TestaCatenaSalvata&) const = default;
};

inline constexpr std::string_view kCatenaPropria = "catena_account_propria";

// A stored value that is not a valid Ed25519 verifying key reads as none.
[[nodiscard]] Result<std::optional<Key32>> chiave_account_get(Store& store);
// Writes the key only when none is stored.
[[nodiscard]] Result<void> chiave_account_init(Store& store, const Key32& key);
// Replaces the key, dropping the private identity and the public identity that no longer match.
[[nodiscard]] Result<void> chiave_account_put(Store& store, const Key32& key, const std::optional<protocol::IdentityPublic>& identity);
[[nodiscard]] Result<bool> identita_account_put(Store& store, const protocol::IdentityPublic& identity);
[[nodiscard]] Result<std::optional<protocol::IdentityPublic>> identita_account_get(Store& store);
// The same against the account key the caller has just read, which is not read again.
[[nodiscard]] Result<std::optional<protocol::IdentityPublic>> identita_account_get(Store& store, const Key32& account_key);

// The private account identity, stored like the own identity and under its address and
// username.
[[nodiscard]] Result<std::optional<protocol::IdentityKeyPair>> load_account_private_key(Store& store);
[[nodiscard]] Result<void> store_account_private_key(Store& store, const protocol::IdentityKeyPair& keys);
// The pair that a re-entry replaced; kept, never read back here.
[[nodiscard]] Result<void> store_previous_account_key(Store& store, const protocol::IdentityKeyPair& keys);

[[nodiscard]] Result<std::optional<TestaCatenaSalvata>> catena_account_record_get(Store& store, std::string_view key);
// An older head never replaces a newer one; the same head keeps its identity unless one is given.
[[nodiscard]] Result<void> catena_account_record_put(Store& store, std::string_view key, const TestaCatena& head,
                                       const std::optional<protocol::IdentityPublic>& identity);

[[nodiscard]] Result<std::optional<TestaCatena>> catena_account_get(Store& store, const protocol::IdentityAddress& address);
[[nodiscard]] Result<std::optional<protocol::IdentityPublic>> catena_account_identita_get(Store& store,
                                                                           const protocol::IdentityAddress& address);
[[nodiscard]] Result<void> catena_account_put(Store& store, const protocol::IdentityAddress& address, const TestaCatena& head,
                                const std::optional<protocol::IdentityPublic>& identity);
[[nodiscard]] Result<void> catena_account_head_put(Store& store, const protocol::IdentityAddress& address, const TestaCatena& head);

[[nodiscard]] Result<std::vector<protocol::AttoCatena>> catena_propria_atti_get(Store& store);
// A shorter list than the stored one is not written.
[[nodiscard]] Result<void> catena_propria_atti_put(Store& store, const std::vector<protocol::AttoCatena>& acts);

}  // namespace qv::store
