#pragma once
// A one-to-one conversation's settings kept beside its contact, each in its own table keyed by
// the counterpart's blind index: the disappearing-message timer, the two screenshot-protection
// flags, and the tombstone of a clear.

#include <cstdint>
#include <optional>

#include "qv/protocol/address.hpp"
#include "qv/store/store.hpp"

namespace qv::store {

// Seconds; 0 when no timer is set.
Result<std::uint32_t> conversation_timer_get(Store& store, const protocol::IdentityAddress& peer);
Result<void> conversation_timer_put(Store& store, const protocol::IdentityAddress& peer, std::uint32_t seconds,
                                    std::int64_t at_ms);

struct NienteSchermate {
  bool mio = false;
  bool suo = false;
  bool operator==(const NienteSchermate&) const = default;
};
enum class DiChi : std::uint8_t { Mio, Suo };

Result<NienteSchermate> niente_schermate_get(Store& store, const protocol::IdentityAddress& peer);
// Sets one flag, leaving the other; a missing row starts with both off.
Result<void> niente_schermate_set(Store& store, const protocol::IdentityAddress& peer, DiChi chi, bool value,
                                  std::int64_t at_ms);

Result<std::optional<std::uint64_t>> conversazione_azzerata_at(Store& store, const protocol::IdentityAddress& peer);
// Whether t falls within w after the tombstone; a tombstone later than t always counts.
Result<bool> azzerata_entro(Store& store, const protocol::IdentityAddress& peer, std::uint64_t t, std::uint64_t w);
Result<void> conversazione_azzerata_clear(Store& store, const protocol::IdentityAddress& peer);

}  // namespace qv::store
