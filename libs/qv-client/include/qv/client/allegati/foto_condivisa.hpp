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

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/foto_profilo.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;
class ProfiloAiContatti;

enum class VisibilitaFoto : std::uint8_t { sono_io = 0, visibile = 1, in_ritiro = 2, nascosta = 3 };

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
  // Set when the client opens.
  std::shared_ptr<ProfiloAiContatti> profilo_ai_contatti;
};

// The caller holds the store mutex.
[[nodiscard]] std::expected<VisibilitaFoto, ClientError> photo_visible_to_peer(Engine& engine, store::Store& store,
                                                                 const protocol::IdentityAddress& own,
                                                                 const protocol::IdentityAddress& peer,
                                                                 const protocol::MessageBody& body);
protocol::DecisioneFoto photo_decision(VisibilitaFoto visibilita);

// Uploads the stored photo again under a new key; true when the profile took the new reference.
// With `rotate` the old blob is deleted and contacts are told at once.
[[nodiscard]] boost::asio::awaitable<std::expected<bool, ClientError>> renew_profile_photo(
    std::shared_ptr<Engine> engine, bool rotate);
// Started without waiting; logs a failure.
void photo_renewal_task(std::shared_ptr<Engine> engine, bool rotate);
// After a seal for a peer that may see the photo; the caller holds the store mutex.
void renew_photo_if_due(Engine& engine, store::Store& store);

// Tells our other devices that the photo changed; contacts receive it with the next message
// they get from us. Returns at once.
void spawn_photo_announcement(std::shared_ptr<Engine> engine);

// Whether an upload made at `caricata_ms` is still fresh at `now_ms`.
bool photo_upload_fresh(std::uint64_t caricata_ms, bool ruota_dovuta, std::uint64_t now_ms);

}  // namespace qv::client
