/*
 * Guards over two shared maps, both keyed by address and device: one counts deliveries in
 * progress, the other lists the waiters for a session in use. Letting a guard go updates its map
 * under the lock and then notifies. A delivery guard also has a marker in the store, which goes
 * with it. A waiter for a session adds its signal, sleeps until release or deadline, and looks
 * again.
 */
#include "qv/client/chiavi.hpp"

#include <algorithm>

#include "chiavi/buste_a_meta.hpp"
#include "chiavi/stato_dell_area.hpp"
#include "qv/client/engine.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {

std::string delivery_marker_key(const Uuid& device) { return "busta-a-meta:" + device.text(); }

void clear_envelope_in_progress(Engine& engine, const GuardiaDellaConsegna& guard) {
  {
    auto in_progress = stato_di(engine.chiavi).guardie.deliveries_in_progress.lock();
    const auto key = std::make_pair(guard.address, guard.device);
    // Guards for the same address and device share one count: with two held, the first release
    // leaves 1, the second reaches 0 and erases the entry.
    if (auto it = in_progress->find(key); it != in_progress->end() && --it->second == 0) in_progress->erase(it);
  }
  if (!guard.marker_dropped) drop_delivery_marker(*engine.store.lock(), guard);
  stato_di(engine.chiavi).guardie.deliveries_changed.notifica_tutti();
}

void drop_delivery_marker(store::Store& store, const GuardiaDellaConsegna& guard) {
  const auto key = delivery_marker_key(guard.device);
  const auto marker = store::meta_get(store, key);
  const auto segno = marker && *marker ? parse_half_envelope_marker(ByteView(**marker)) : std::nullopt;
  // Only a marker with this guard's token goes, so one written since by another delivery to the
  // device stays.
  if (segno && segno->token == guard.token) (void)store::meta_delete(store, key);
}

void release_session_guard(Engine& engine, const GuardiaDellaSessione& guard) {
  std::vector<std::shared_ptr<esecuzione::Notifica>> waiting;
  {
    auto in_use = stato_di(engine.chiavi).guardie.sessions_in_use.lock();
    auto it = in_use->find({guard.address, guard.device});
    if (it == in_use->end()) return;
    waiting = std::move(it->second);
    in_use->erase(it);
  }
  for (const auto& waiter : waiting) waiter->notifica();
}

boost::asio::awaitable<bool> wait_session_replacement(Engine& engine, protocol::IdentityAddress address, Uuid device,
                                                      esecuzione::Istante deadline) {
  for (;;) {
    auto signal = std::make_shared<esecuzione::Notifica>();
    {
      // Check and registration share one lock, so a release cannot fall between them and miss this
      // signal. After a wake the loop checks again, since another guard may hold the session by
      // then.
      auto in_use = stato_di(engine.chiavi).guardie.sessions_in_use.lock();
      auto it = in_use->find({address, device});
      if (it == in_use->end()) co_return true;
      it->second.push_back(signal);
    }
    if (stato_di(engine.chiavi).guardie.before_session_wait) stato_di(engine.chiavi).guardie.before_session_wait();
    if (!co_await esecuzione::with_deadline(*engine.orologio, deadline, *signal)) {
      auto in_use = stato_di(engine.chiavi).guardie.sessions_in_use.lock();
      if (auto it = in_use->find({address, device}); it != in_use->end()) std::erase(it->second, signal);
      co_return false;
    }
  }
}

}  // namespace qv::client
