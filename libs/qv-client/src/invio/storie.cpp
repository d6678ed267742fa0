/*
 * Works through the story deliveries that are owed, withdraws live stories from a peer, and tells
 * our own devices that take stories about each withdrawal. A sync brackets its rounds with
 * `stories_run_begin` and `stories_run_finish`, and repeats them while the latter returns true.
 * The session task announces the stories capability and then runs the same sync.
 */
#include "qv/client/invio.hpp"

#include <string>
#include <vector>

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "invio/operazioni.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/porte.hpp"
#include "qv/client/storie.hpp"
#include "annotatore.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

void annota_rete(esecuzione::Livello livello, std::string messaggio, const ClientError& e) {
  kAnnotaStorieRete.con_errore(livello, std::move(messaggio), e);
}

// One pass over what is owed, each delivery awaited before the next is taken; a network
// failure ends it and leaves the rest owed.
boost::asio::awaitable<void> stories_round(Engine& engine) {
  for (std::size_t n = 1;; ++n) {
    auto next = next_story_delivery(engine);
    if (std::holds_alternative<NienteDaConsegnare>(next)) co_return;
    if (const auto* e = std::get_if<ClientError>(&next)) {
      annota_rete(esecuzione::Livello::Avviso, "storie: la coda non si legge", *e);
      co_return;
    }
    auto& d = std::get<StoryDelivery>(next);
    const auto device = Uuid::parse(d.device);
    // An unreadable device id or a delivery no longer due is closed as not sent, without touching
    // the network.
    if (!device || !story_delivery_still_due(engine, d)) {
      (void)finish_story_delivery(engine, d, false);
    } else {
      auto sent = co_await send_body_to_device(engine, d.recipient, d.identity, d.body, *device);
      // Returns before `finish_story_delivery`, which is what leaves this delivery owed. Other
      // failures are logged and closed as not sent.
      if (!sent && sent.error().codice() == Codice::rete) co_return;
      if (!sent) annota_rete(esecuzione::Livello::Info, "storie: una consegna non parte", sent.error());
      (void)finish_story_delivery(engine, d, sent.has_value());
    }
    // Since `n` starts at 1, a round handles at most `kConsegnePerGiro` deliveries, the ones
    // closed without a send included.
    if (n >= kConsegnePerGiro) co_return;
  }
}

// Our other devices that take stories, in list order; none when anything fails.
boost::asio::awaitable<std::vector<Uuid>> own_capable_devices(Engine& engine) {
  auto identity = own_identity(engine);
  if (!identity) co_return std::vector<Uuid>{};
  auto own = store_entry(engine, [](store::Store& s) { return store::device_id_get(s); });
  if (!own) co_return std::vector<Uuid>{};
  auto list = co_await engine.account_devices->fetch_account_devices(engine);
  if (!list) co_return std::vector<Uuid>{};
  const Key32 account_key = load_account_key(engine, (*identity)->keys.verifying);
  std::vector<Uuid> devices;
  for (const auto& [id, mask] : protocol::verify_device_list_with_capacita(*list, account_key)) {
    if (id != *own && (mask & kBitStorie) != 0) devices.push_back(id);
  }
  co_return devices;
}

// The devices are told one after another, and a failed send is only logged, so the remaining
// devices are still tried.
boost::asio::awaitable<void> tell_own_devices_story(Engine& engine, protocol::VoceStoriaPropria voce) {
  const auto devices = co_await own_capable_devices(engine);
  for (const auto& device : devices) {
    B body{B::StoriePropie{{voce}}};
    auto sent = co_await engine.own_devices->send_to_own_devices(engine, std::move(body), device);
    if (!sent) annota_rete(esecuzione::Livello::Info, "storie: la sincronizzazione non parte", sent.error());
  }
}

}  // namespace

boost::asio::awaitable<void> stories_sync(Engine& engine) {
  // Returns before the guard below exists, so a call that did not begin a run cannot forget
  // someone else's.
  if (!stories_run_begin(engine)) co_return;
  // A run abandoned half-way must not keep the next one out.
  struct Dimentica {
    const Engine& engine;
    bool finito = false;
    // Runs also when the coroutine is destroyed while suspended or a round throws. `finito` is set
    // only after the last finish, so a normal end forgets nothing.
    ~Dimentica() {
      if (!finito) stories_run_forget(engine);
    }
  } dimentica{engine};
  do {
    co_await stories_round(engine);
  } while (stories_run_finish(engine));
  dimentica.finito = true;
}

// A story that cannot be withdrawn is logged and passed over, so the others are still taken back.
boost::asio::awaitable<void> withdraw_stories_from_peer(Engine& engine, protocol::IdentityAddress peer) {
  const std::string testo = protocol::address_to_text(peer);
  for (const auto& id : live_stories_for(engine, testo)) {
    auto voce = withdraw_story_from(engine, id, testo);
    if (!voce) {
      annota_rete(esecuzione::Livello::Info, "storie: ritiro al blocco non riuscito", voce.error());
      continue;
    }
    co_await stories_sync(engine);
    co_await tell_own_devices_story(engine, std::move(*voce));
  }
}

boost::asio::awaitable<void> session_stories_task(std::weak_ptr<Engine> weak) {
  // The strong pointer lives in the coroutine frame and keeps the engine alive across the awaits.
  auto engine = weak.lock();
  if (!engine) co_return;
  // A failed announcement does not hold back the sync.
  if (auto done = co_await announce_stories_capability(*engine); !done) {
    Annotatore{"qv_client::storie::annuncio"}.con_errore(esecuzione::Livello::Info, "storie: annuncio non riuscito", done.error());
  }
  co_await stories_sync(*engine);
}

}  // namespace qv::client
