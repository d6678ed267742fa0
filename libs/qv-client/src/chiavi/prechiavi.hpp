#pragma once
// Keeping this device reachable: when a renewal of its prekeys is due, and the renewal itself.

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "qv/client/chiavi.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

inline constexpr std::uint64_t kRotazionePrechiaviMs = 604'800'000;

// Without force: fewer than 20 one-time secrets, a bundle to republish, or a week since the
// last rotation (a clock behind the stored time counts as no time passed).
bool prekey_renewal_due(store::Store& store, std::uint64_t now_ms);

// One renewal: a batch of one-time prekeys, a rotation when due, the upload, the pruning. It
// clears the engine's running flag when it ends, whatever the outcome.
[[nodiscard]] boost::asio::awaitable<void> prekey_renewal(Engine& engine);

}  // namespace qv::client
