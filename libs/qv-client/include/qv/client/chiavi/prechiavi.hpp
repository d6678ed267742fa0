#pragma once
// Keeping this device reachable: a stock of one-time prekeys on the service, the signed prekey
// and the last-resort KEM prekey renewed once a week, and the secrets they replaced pruned.

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// Fewer one-time prekeys than this call for a renewal.
inline constexpr std::uint64_t kPrechiaviMinime = 20;
inline constexpr std::uint64_t kRotazionePrechiaviMs = 604'800'000;

// Without force: fewer than 20 one-time secrets, a bundle to republish, or a week since the
// last rotation (a clock behind the stored time counts as no time passed).
bool prekey_renewal_due(store::Store& store, std::uint64_t now_ms);

// Starts a renewal when one is due and none runs; never fails the caller.
void prekey_upkeep(Engine& engine, bool force);

// One renewal: a batch of one-time prekeys, a rotation when due, the upload, the pruning. It
// clears the engine's running flag when it ends, whatever the outcome.
[[nodiscard]] boost::asio::awaitable<void> prekey_renewal(Engine& engine);

// Failures are only logged.
void prune_replaced_prekeys(Engine& engine);

}  // namespace qv::client
