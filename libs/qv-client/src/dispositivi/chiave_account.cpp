/*
 * Settles which key speaks for the account and whether this device can sign with it. A separately
 * stored private key decides first; without one, the device's own identity pair serves if its
 * public key equals the account key. The functions taking an Engine lock the store themselves,
 * while load_account_key works on a store its caller has already locked.
 */
#include "dispositivi/chiave_account.hpp"

#include "dispositivi/comune.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/comune.hpp"
#include "qv/store/account/account.hpp"
#include "errore/esiti.hpp"

namespace qv::client {


Key32 load_account_key(store::Store& store, const store::Identity& identity) {
  auto stored = store::chiave_account_get(store);
  if (stored && *stored) return **stored;
  return identity.keys.verifying;
}

std::expected<bool, ClientError> holds_account_key(Engine& engine, const store::Identity& identity) {
  auto store = engine.store.lock();
  const Key32 account_key = load_account_key(*store, identity);
  auto private_key = store::load_account_private_key(*store);
  if (!private_key) return from_store(private_key.error());
  return private_key->has_value() || identity.keys.verifying == account_key;
}

std::expected<std::optional<protocol::IdentityKeyPair>, ClientError> account_key_pair_for_reentry(Engine& engine) {
  auto identity = load_own_identity(engine);
  if (!identity) return std::unexpected(identity.error());
  auto store = engine.store.lock();
  auto private_key = store::load_account_private_key(*store);
  if (!private_key) return from_store(private_key.error());
  if (*private_key) return std::move(*private_key);
  auto stored = store::chiave_account_get(*store);
  // Unlike load_account_key, a failed read is reported here, so an unreadable record does not pass
  // this device's pair off as the account's.
  if (!stored) return from_store(stored.error());
  if (!*stored || **stored == identity->keys.verifying) return std::optional(std::move(identity->keys));
  return std::optional<protocol::IdentityKeyPair>();
}

}  // namespace qv::client
