#include "qv/client/chiavi/guardie_in_volo.hpp"

#include "qv/client/chiavi/buste_a_meta.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {

std::string delivery_marker_key(const Uuid& device) { return "busta-a-meta:" + device.text(); }

void release_delivery_guard(Engine& engine, const GuardiaDellaConsegna& guard) {
  {
    auto in_progress = engine.guardie.deliveries_in_progress.lock();
    const auto key = std::make_pair(guard.address, guard.device);
    if (auto it = in_progress->find(key); it != in_progress->end() && --it->second == 0) in_progress->erase(it);
  }
  {
    auto store = engine.store.lock();
    const auto key = delivery_marker_key(guard.device);
    const auto marker = store::meta_get(*store, key);
    const auto segno = marker && *marker ? parse_half_envelope_marker(ByteView(**marker)) : std::nullopt;
    if (segno && segno->token == guard.token) (void)store::meta_delete(*store, key);
  }
  engine.guardie.deliveries_changed.notifica_tutti();
}

void release_session_guard(Engine& engine, const GuardiaDellaSessione& guard) {
  engine.guardie.sessions_in_use.lock()->erase({guard.address, guard.device});
  engine.guardie.session_released.notifica_tutti();
}

}  // namespace qv::client
