/*
 * Passes the stories part of a received message to the handler for its kind, and keeps the stories
 * bit of the capabilities that our devices tell each other. The store-level functions load the
 * whole stories document, change it and save it whole, so the store lock must be held from load to
 * save. The service object supplies the clock: message bodies are handled at the corrected time,
 * the other calls at the raw device time. Functions that take an engine lock its store themselves.
 */
#include "storie/storie.hpp"

#include "qv/client/engine.hpp"
#include "storie/annuncio.hpp"
#include "storie/ricevute.hpp"
#include "storie/stato.hpp"
#include "storie/stato_dell_area.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::client {

namespace {

constexpr std::size_t kFratelliMassimi = 64;

class StorieDelDispositivo final : public ServizioStorie {
 public:
  explicit StorieDelDispositivo(std::shared_ptr<esecuzione::Orologio> orologio) : orologio_(std::move(orologio)) {}

  std::expected<void, ClientError> receive_story_body(store::Store& store, const protocol::IdentityAddress& sender,
                                                      const protocol::IdentityAddress& own,
                                                      const protocol::MessageBody& body) override {
    using Corpo = protocol::MessageBody;
    const std::uint64_t now = corrected_stories_time(store, *orologio_);
    // Stays false for a body of another kind, which makes the call a success that did nothing.
    std::expected<bool, ClientError> taken = false;
    if (const auto* s = std::get_if<Corpo::Storia>(&body.value)) {
      taken = receive_story(store, sender, own, *s, now);
    } else if (const auto* r = std::get_if<Corpo::StoriaRitirata>(&body.value)) {
      taken = receive_story_withdrawal(store, sender, own, *r, now);
    } else if (const auto* v = std::get_if<Corpo::StoriaVista>(&body.value)) {
      taken = receive_story_view(store, sender, own, *v, now);
    } else if (const auto* p = std::get_if<Corpo::StoriePropie>(&body.value)) {
      taken = receive_own_stories_copy(store, sender, own, p->voci, now);
    }
    // Only an error reaches the caller; a handler's true or false is dropped here.
    if (!taken) return std::unexpected(std::move(taken).error());
    return {};
  }

  std::expected<bool, ClientError> record_sibling_capability(store::Store& store, const Uuid& device,
                                                             std::uint64_t capacita) override {
    return record_sibling_capacita(store, device, capacita, orologio_->unix_ms());
  }

  std::expected<void, ClientError> forget_stories_of_peer_in_store(store::Store& store,
                                                                   const protocol::IdentityAddress& peer) override {
    // The leading :: is needed: inside the class the plain name finds this two-parameter member
    // first, and the three-argument call would not match it.
    return ::qv::client::forget_stories_of_peer_in_store(store, peer, orologio_->unix_ms());
  }

  std::optional<std::uint64_t> capability_flag(Engine& engine) override {
    auto store = engine.store.lock();
    return stories_capability_flag(*store, orologio_->unix_ms());
  }

  void start_announcement(std::weak_ptr<Engine> weak) override {
    auto engine = weak.lock();
    if (!engine) return;
    // The pointer is copied out and the guard ends with the initialiser, so the task is spawned
    // without the runtime lock. With no runtime nothing is started. The task gets the weak
    // pointer, so this call does not extend the engine's life.
    if (const auto runtime = *engine->runtime.lock()) esecuzione::spawn_task(*runtime, stories_announce_task(weak));
  }

 private:
  std::shared_ptr<esecuzione::Orologio> orologio_;
};

}  // namespace

// Defined here because Stato is complete only in this area's sources, and the pointer cannot
// create or destroy an incomplete type.
Storie::Storie() : stato_(std::make_unique<Stato>()) {}
Storie::~Storie() = default;

std::shared_ptr<ServizioStorie> stories_of_this_device(std::shared_ptr<esecuzione::Orologio> orologio) {
  return std::make_shared<StorieDelDispositivo>(std::move(orologio));
}

std::expected<bool, ClientError> record_sibling_capacita(store::Store& store, const Uuid& device, std::uint64_t capacita,
                                                         std::uint64_t now) {
  auto stato = load_stories_state(store, now);
  if (!stato) return std::unexpected(stato.error());
  // Other bits are masked off first, so a sibling that changes only those counts as unchanged and
  // causes no write.
  const std::uint64_t v = capacita & kBitStorie;
  const std::string k = device.text();
  auto& fratelli = stato->annuncio.fratelli;
  // A known sibling is skipped when its bit is the same, an unknown one when the map is full. With
  // 64 entries a 65th device is refused, while a remembered one can still change its bit.
  if (auto it = fratelli.find(k); it != fratelli.end() ? it->second == v : fratelli.size() >= kFratelliMassimi) {
    return false;
  }
  fratelli[k] = v;
  stato->annuncio.firmato = true;
  if (auto ok = save_stories_state(store, *stato); !ok) return std::unexpected(ok.error());
  return true;
}

// Takes the store lock itself and drops the outcome; a caller that holds the lock or needs the
// result uses forget_stories_of_peer_in_store.
void forget_stories_of_peer(Engine& engine, const protocol::IdentityAddress& peer) {
  auto store = engine.store.lock();
  (void)forget_stories_of_peer_in_store(*store, peer, engine.orologio->unix_ms());
}

std::optional<std::uint64_t> stories_capability_flag(store::Store& store, std::uint64_t now) {
  auto stato = load_stories_state(store, now);
  if (!stato) return std::nullopt;
  const auto& a = stato->annuncio;
  // Three answers: the bit while attive is set, 0 when it is unset but detta is set, and nothing
  // when neither is set or the document did not load.
  if (!a.detta && !a.attive) return std::nullopt;
  return a.attive ? kBitStorie : 0;
}

}  // namespace qv::client
