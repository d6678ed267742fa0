/*
 * Gives back the two guards that are held per address and device. Releasing a delivery guard
 * lowers an in-memory count, then removes the stored marker if this guard wrote it; the first lock
 * is let go before the store's is taken. Either release wakes the waiters last, once the state
 * they look at has changed.
 */
#include "qv/client/sessione/guardie.hpp"

#include <charconv>

#include "qv/client/engine.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {

namespace {

// Time in ms, then the token, then the sender's address: the token on the second line.
bool marker_written_by(ByteView value, std::string_view token) {
  const auto text = as_text(value);
  const auto first = text.find('\n');
  if (first == std::string_view::npos || first == 0) return false;
  std::uint64_t ms = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + first, ms);
  // The number must fill the whole first line: "17\nabc\nx" matches token "abc", while "1x\nabc"
  // stops at the "x" and is refused.
  if (ec != std::errc() || end != text.data() + first) return false;
  const auto rest = text.substr(first + 1);
  return rest.substr(0, rest.find('\n')) == token;
}

}  // namespace

std::string delivery_marker_key(const Uuid& device) { return "busta-a-meta:" + device.text(); }

void release_delivery_guard(Engine& engine, const GuardiaDellaConsegna& guard) {
  {
    auto in_progress = engine.guardie.deliveries_in_progress.lock();
    const auto key = std::make_pair(guard.address, guard.device);
    // With two guards out for one pair the count goes from 2 to 1 and the entry stays; the last
    // one erases it.
    if (auto it = in_progress->find(key); it != in_progress->end() && --it->second == 0) in_progress->erase(it);
  }
  {
    auto store = engine.store.lock();
    const auto key = delivery_marker_key(guard.device);
    auto marker = store::meta_get(*store, key);
    // A marker that now carries another token belongs to another holder and stays.
    if (marker && *marker && marker_written_by(ByteView(**marker), guard.token)) (void)store::meta_delete(*store, key);
  }
  engine.guardie.deliveries_changed.notifica_tutti();
}

void release_session_guard(Engine& engine, const GuardiaDellaSessione& guard) {
  engine.guardie.sessions_in_use.lock()->erase({guard.address, guard.device});
  engine.guardie.session_released.notifica_tutti();
}

}  // namespace qv::client
