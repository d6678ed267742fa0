#pragma once
// Our profile photo as contacts receive it: whether it may go with a message to one peer, the
// renewal of its upload when it grows old or must move under a new key, and the renewal check
// that the sealing path runs.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/foto_profilo.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// An upload older than this is renewed.
inline constexpr std::uint64_t kFotoVecchiaMs = 2'160'000'000;

// The engine's photo state; nothing of it is stored.
struct StatoFotoCondivisa {
  // Canonical address texts of the peers the photo is being withdrawn from; its mutex is taken
  // for one lookup, insertion or removal only.
  std::mutex mutex;
  std::set<std::string, std::less<>> ritiri_in_corso;
  // Changed only by exchange: at most one renewal runs.
  std::atomic<bool> rinnovo_in_corso{false};
};

// Tells our other devices that the photo changed; contacts receive it with the next message
// they get from us. Returns at once.
void spawn_photo_announcement(std::shared_ptr<Engine> engine);

}  // namespace qv::client
