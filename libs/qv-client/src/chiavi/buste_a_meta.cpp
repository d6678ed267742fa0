/*
 * Tells whether the handling of an envelope is still under way, from two sources: the deliveries
 * tracked in memory and the marker kept in the store.
 */
#include "chiavi/buste_a_meta.hpp"

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/client/satura.hpp"

namespace qv::client {

bool envelope_in_progress(GuardieInVolo& guards, const protocol::IdentityAddress& address, const Uuid& id) {
  const std::string testo = protocol::address_to_text(address);
  return guards.deliveries_in_progress.lock()->contains({testo, id});
}

bool half_envelope_marker_fresh(Engine& engine, const protocol::IdentityAddress& address, const Uuid& id) {
  auto valore = [&]() -> std::optional<SecretBytes> {
    auto store = engine.store.lock();
    auto letto = store::meta_get(*store, delivery_marker_key(id));
    return letto ? std::move(*letto) : std::nullopt;
  }();
  // A failed read and a missing marker both count as not fresh.
  if (!valore) return false;
  const auto segno = parse_half_envelope_marker(ByteView(valore->data(), valore->size()));
  if (!segno) return false;
  const std::uint64_t adesso = engine.orologio->unix_ms();
  if (segno->address != protocol::address_to_text(address)) return false;
  // The distance is bounded both ways, since a marker's time may also lie ahead of the clock: with
  // now at 100,000, times from 80,001 to 119,999 are fresh.
  return adesso < saturating_add(segno->at_ms, kFreschezzaDellaBustaMs) &&
         segno->at_ms < saturating_add(adesso, kFreschezzaDellaBustaMs);
}

}  // namespace qv::client
