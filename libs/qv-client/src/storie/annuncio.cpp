/*
 * Makes known which of the account's devices support stories. A device that can sign the account's
 * device list publishes a new list with the stories bits and reads it back; one that cannot tells
 * its sibling devices instead. What was signed, what was told, the siblings' values and the pauses
 * are kept in the stories state in the store, so repeated calls do nothing when all is up to date.
 * Runs prompted by a sibling are also spaced out by a time window, with at most one waiting.
 */
#include "storie/annuncio.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

// Every bit but the stories ones, used to carry other capabilities over unchanged when a list is
// signed again.
constexpr std::uint64_t kAltriBit = ~kBitStorie;

// One announcement at a time in the whole process, whichever engine and task started it. The
// wait polls on the runtime's own timer, so that a run given up while waiting leaves nothing
// behind, and the holder lets go on every way out.
std::atomic<bool> annuncio_in_corso{false};

// Holds the turn for as long as it lives. A default-built one counts as holding it, so it must be
// made only after the flag has been won.
class TurnoDellAnnuncio {
 public:
  TurnoDellAnnuncio() = default;
  // The moved-from object gives up its claim; otherwise its destructor would free the turn while
  // the new owner still runs.
  TurnoDellAnnuncio(TurnoDellAnnuncio&& altro) noexcept : tenuto_(std::exchange(altro.tenuto_, false)) {}
  TurnoDellAnnuncio& operator=(TurnoDellAnnuncio&&) = delete;
  ~TurnoDellAnnuncio() {
    if (tenuto_) annuncio_in_corso.store(false);
  }

 private:
  bool tenuto_ = true;
};

boost::asio::awaitable<TurnoDellAnnuncio> wait_for_announcement_turn() {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  // `exchange` returns the old value: false means the flag was free and is now ours, true means
  // someone else holds it and the wait goes on for another 10 ms.
  while (annuncio_in_corso.exchange(true)) {
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  co_return TurnoDellAnnuncio{};
}

std::uint64_t stories_bit_of(const CapacitaDellElenco& caps, const Uuid& id) {
  auto it = std::ranges::find(caps, id, &CapacitaDellElenco::value_type::first);
  return it == caps.end() ? 0 : (it->second & kBitStorie);
}

// A read, a change and a save of the stories state under the store lock; the change answers
// whether anything is to be written.
template <class F>
Result<void> change_stories_state(Engine& engine, F&& change) {
  // The lock covers both load and save, so no other change can fall between them and be lost.
  // `change` runs under it and must not take the store lock itself.
  auto store = engine.store.lock();
  auto stato = load_stories_state(*store, engine.orologio->unix_ms());
  if (!stato) return std::unexpected(stato.error());
  if (!change(*stato)) return {};
  return save_stories_state(*store, *stato);
}

// A different epoch decides alone: with 8 sent, 9 read back counts as kept and 7 does not. Only at
// the same epoch are the verified capabilities compared, which shows whether the service dropped
// them.
bool kept_by_service(const protocol::SignedDeviceList& read_back, const protocol::SignedDeviceList& sent,
                     const Key32& account_key) {
  if (read_back.epoch != sent.epoch) return read_back.epoch > sent.epoch;
  return protocol::verify_device_list_with_capacita(read_back, account_key) ==
         protocol::verify_device_list_with_capacita(sent, account_key);
}

// Works from the list the service holds now, not from a local copy, and publishes only if a
// stories bit would change. The store lock is released before each network wait.
boost::asio::awaitable<Result<void>> announce_by_signing(Engine& engine) {
  QV_CO_TRY(auto identity, load_own_identity(engine));
  Uuid own{};
  protocol::Annuncio annuncio;
  {
    auto store = engine.store.lock();
    auto device = store::device_id_get(*store);
    if (!device) co_return from_store(device.error());
    own = *device;
    QV_CO_TRY(auto stato, load_stories_state(*store, engine.orologio->unix_ms()));
    annuncio = stato.annuncio;
  }
  const std::uint64_t now = engine.orologio->unix_ms();
  if (now < annuncio.pausa_fino_ms) co_return Result<void>{};
  const bool anyone = std::ranges::any_of(annuncio.fratelli, [](const auto& f) { return f.second != 0; });
  // Nothing to do when stories are off here, no bit was signed before and no sibling has one. A
  // bit signed earlier keeps the run going even with stories off, since it has to be taken out
  // again.
  if (!annuncio.attive && !annuncio.firmato && !anyone) co_return Result<void>{};

  const Key32 account_key = load_account_key(engine, identity.keys.verifying);
  auto served = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", identity.username, false);
  if (!served) co_return from_api(served.error());
  QV_CO_TRY(auto current, check_device_list(engine, identity.address, account_key, *served));
  const auto caps = protocol::verify_device_list_with_capacita(current, account_key);
  std::set<std::string> siblings;
  for (const auto& e : current.devices) {
    if (e.active() && e.specie == 0 && e.id != own) siblings.insert(e.id.text());
  }
  const bool signed_bit = std::ranges::any_of(caps, [](const auto& c) { return (c.second & kBitStorie) != 0; });
  // Values of siblings no longer active in the list are dropped, and `firmato` is set from what
  // the served list really carries. The outer `annuncio` is refreshed even when nothing is saved,
  // because the wanted bits are worked out from it.
  auto pruned = change_stories_state(engine, [&](StatoStorie& stato) {
    auto& a = stato.annuncio;
    const protocol::Annuncio before = a;
    std::erase_if(a.fratelli, [&](const auto& f) { return !siblings.contains(f.first); });
    a.firmato = signed_bit;
    annuncio = a;
    return a != before;
  });
  if (!pruned) co_return std::unexpected(pruned.error());

  const auto desired = desired_capacita(current.devices, caps, own, annuncio);
  // Comparing only the stories bits avoids a new epoch when the list already says what is wanted.
  if (std::ranges::all_of(desired, [&](const auto& d) { return d.second == stories_bit_of(caps, d.first); })) {
    co_return Result<void>{};
  }
  std::vector<protocol::DeviceEntry> entries = current.devices;
  for (auto& e : entries) {
    auto it = std::ranges::find(desired, e.id, &CapacitaDellElenco::value_type::first);
    const std::uint64_t v = it == desired.end() ? 0 : it->second;
    // For these entries the wanted value is 0, so all their capabilities are cleared, not just the
    // stories bits.
    if (!e.active() || e.specie != 0) {
      e.capacita = v;
    } else {
      auto c = std::ranges::find(caps, e.id, &CapacitaDellElenco::value_type::first);
      e.capacita = ((c == caps.end() ? 0 : c->second) & kAltriBit) | v;
    }
  }
  QV_CO_TRY(auto signer, load_device_signer(engine));
  // With a separate account key, that key signs the list and this device's identity key cosigns it
  // below. Without one, the identity key signs alone and no cosignature is sent.
  const auto& seed = signer ? signer->account.signing_seed : identity.keys.signing_seed;
  const auto next = protocol::sign_device_list(identity.address, current.epoch + 1, std::move(entries), now, seed);
  std::optional<protocol::Cofirma> cofirma;
  if (signer) {
    cofirma = protocol::cofirma_sign(own, protocol::pubblica_elenco_transcript(next), identity.keys.signing_seed);
  }
  if (auto published = co_await trasporto::publish_device_list(*engine.net, next, cofirma); !published) {
    co_return from_api(published.error());
  }
  forget_device_list_cache(engine);
  (void)store_device_list(engine, identity.address, own, next);

  // An accepted post does not prove that the capabilities were stored, so the list is read again
  // before `firmato` is updated.
  auto again = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", identity.username, false);
  if (!again) co_return from_api(again.error());
  if (kept_by_service(*again, next, account_key)) {
    const bool carries = std::ranges::any_of(desired, [](const auto& d) { return d.second != 0; });
    co_return change_stories_state(engine, [&](StatoStorie& stato) {
      const bool changed = stato.annuncio.firmato != carries;
      stato.annuncio.firmato = carries;
      return changed;
    });
  }
  auto paused = change_stories_state(engine, [&](StatoStorie& stato) {
    // Counted from the start of this run. Until then later runs return early, so a service that
    // drops the bits does not get a new epoch at each call.
    stato.annuncio.pausa_fino_ms = saturating_add(now, kPausaDelRifiutoMs);
    return true;
  });
  if (!paused) co_return std::unexpected(paused.error());
  co_return std::unexpected(errore<Codice::backup>("storie: il server non conserva le capacita' dei dispositivi"));
}

boost::asio::awaitable<Result<void>> announce_to_siblings(Engine& engine) {
  std::optional<protocol::InfoDispositivo> info;
  protocol::Annuncio annuncio;
  {
    auto store = engine.store.lock();
    auto described = store::questo_dispositivo_get(*store);
    if (!described) co_return from_store(described.error());
    info = std::move(*described);
    QV_CO_TRY(auto stato, load_stories_state(*store, engine.orologio->unix_ms()));
    annuncio = stato.annuncio;
  }
  const std::uint64_t c = annuncio.attive ? kBitStorie : 0;
  // Skipped when the value last told is the current one, or when nothing was ever told and stories
  // are off: siblings need no news of a feature that was never on.
  if (!info || annuncio.detta == c || (!annuncio.detta && !annuncio.attive)) co_return Result<void>{};
  B body{B::QuestoDispositivo{info->tipo, info->modello, c}};
  QV_CO_TRY(auto reached, co_await engine.own_devices->send_to_own_devices(engine, std::move(body), std::nullopt));
  QV_CO_TRY_VOID(load_own_identity(engine));
  QV_CO_TRY(auto list, co_await engine.account_devices->fetch_account_devices(engine));
  auto own = store_entry(engine, [](store::Store& s) { return store::device_id_get(s); });
  if (!own) co_return from_store(own.error());
  // This device is left out of the check, but an empty `reached` fails it, so a send that reached
  // nobody is not recorded.
  const bool all_reached = !reached.empty() && std::ranges::all_of(protocol::active_devices(list), [&](const auto& e) {
    return e.get().id == *own || std::ranges::find(reached, e.get().id) != reached.end();
  });
  // Not an error: `detta` stays as it was, and the next run sends to all again.
  if (!all_reached) co_return Result<void>{};
  co_return change_stories_state(engine, [&](StatoStorie& stato) {
    stato.annuncio.detta = c;
    return true;
  });
}

}  // namespace

// True when the identity key is itself the account key, or when the account's private key is in
// the store. A failed read counts as no, which sends the caller down the sibling path.
bool can_sign_device_list(Engine& engine) {
  auto identity = load_own_identity(engine);
  if (!identity) return false;
  if (load_account_key(engine, identity->keys.verifying) == identity->keys.verifying) return true;
  auto held = store::load_account_private_key(*engine.store.lock());
  return held && *held;
}

// Gives one value per entry, in the same order. Inactive entries and those with a non-zero
// `specie` get 0, this device follows its own setting, a sibling gets the value it told us, and
// one that told us nothing keeps the bit already in the list.
CapacitaDellElenco desired_capacita(std::span<const protocol::DeviceEntry> entries, const CapacitaDellElenco& capacita,
                                    const Uuid& own, const protocol::Annuncio& annuncio) {
  CapacitaDellElenco desired;
  desired.reserve(entries.size());
  for (const auto& e : entries) {
    std::uint64_t v = 0;
    if (!e.active() || e.specie != 0) {
      v = 0;
    } else if (e.id == own) {
      v = annuncio.attive ? kBitStorie : 0;
    } else if (auto f = annuncio.fratelli.find(e.id.text()); f != annuncio.fratelli.end()) {
      v = f->second;
    } else {
      v = stories_bit_of(capacita, e.id);
    }
    desired.emplace_back(e.id, v);
  }
  return desired;
}

// `turno` lives until the coroutine ends, so the turn covers the whole run, network waits
// included.
boost::asio::awaitable<Result<void>> announce_stories_capability(Engine& engine) {
  auto turno = co_await wait_for_announcement_turn();
  if (can_sign_device_list(engine)) co_return co_await announce_by_signing(engine);
  co_return co_await announce_to_siblings(engine);
}

// Allows one run per window and one waiter for the next. With a window of 60000 and a last run at
// 100000, a call at 130000 is told to wait 30000 and marks 160000; another at 140000 gets
// `Niente`; the waiter, asking again at 160000, may go.
TurnoDaUnFratello sibling_announce_slot(Engine& engine) {
  auto store = engine.store.lock();
  auto stato = load_stories_state(*store, engine.orologio->unix_ms());
  if (!stato) return Niente{};
  auto& a = stato->annuncio;
  const std::uint64_t now = engine.orologio->unix_ms();
  // A mark further ahead than one window cannot come from the current clock, so it is ignored
  // instead of blocking runs for that long.
  if (a.da_un_fratello_in_attesa_fino_ms > now && a.da_un_fratello_in_attesa_fino_ms - now <= kFinestraDaUnFratelloMs) {
    return Niente{};
  }
  TurnoDaUnFratello turno;
  const std::uint64_t f = saturating_add(a.da_un_fratello_ms, kFinestraDaUnFratelloMs);
  if (now < f) {
    const std::uint64_t delay = std::min(f - now, kFinestraDaUnFratelloMs);
    a.da_un_fratello_in_attesa_fino_ms = now + delay;
    turno = AspettaMs{delay};
  } else {
    // The previous time goes along with the permit so that a failed run can put it back.
    turno = VaiOra{a.da_un_fratello_ms};
    a.da_un_fratello_ms = now;
    a.da_un_fratello_in_attesa_fino_ms = 0;
  }
  // Without a saved slot nobody may run, as the next caller would not see it taken.
  if (!save_stories_state(*store, *stato)) return Niente{};
  return turno;
}

boost::asio::awaitable<void> announce_after_sibling(TurnoDaUnFratello turno, Engine& engine) {
  const auto* vai = std::get_if<VaiOra>(&turno);
  if (!vai) co_return;
  if (auto done = co_await announce_stories_capability(engine); done) co_return;
  // A failed run does not use up the window.
  (void)change_stories_state(engine, [&](StatoStorie& stato) {
    // The permit had set this to 0, so another value means a new waiter signed up during the run;
    // its timing is left alone.
    if (stato.annuncio.da_un_fratello_in_attesa_fino_ms != 0) return false;
    stato.annuncio.da_un_fratello_ms = vai->prima;
    return true;
  });
}

boost::asio::awaitable<void> stories_announce_task(std::weak_ptr<Engine> weak) {
  auto engine = weak.lock();
  if (!engine) co_return;
  auto turno = sibling_announce_slot(*engine);
  if (const auto* aspetta = std::get_if<AspettaMs>(&turno)) {
    const auto orologio = engine->orologio;
    // The engine is let go during the sleep so that a waiting task does not keep it alive; the
    // clock is copied beforehand because the sleep needs it.
    engine.reset();
    co_await esecuzione::sleep_for(*orologio, std::chrono::milliseconds(aspetta->ms));
    engine = weak.lock();
    if (!engine) co_return;
    // The slot must be asked for again, since the first answer only reserved the wait. If the
    // answer is not a permit this time, the call below does nothing.
    turno = sibling_announce_slot(*engine);
  }
  co_await announce_after_sibling(std::move(turno), *engine);
}

}  // namespace qv::client
