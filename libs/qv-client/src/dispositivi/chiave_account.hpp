#pragma once
// Which key speaks for the account on this device.

#include <expected>
#include <optional>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

struct Engine;

// The stored account key, or this device's own when none is stored or it does not read.
Key32 load_account_key(store::Store& store, const store::Identity& identity);
// Whether this device can sign in the account's name. Takes the store mutex.
[[nodiscard]] std::expected<bool, ClientError> holds_account_key(Engine& engine, const store::Identity& identity);
// The key pair that signs for the account here; none when another device holds it.
[[nodiscard]] std::expected<std::optional<protocol::IdentityKeyPair>, ClientError> account_key_pair_for_reentry(Engine& engine);

}  // namespace qv::client
