#pragma once
// Severed counterparts: one row per counterpart ever severed or restored, whose `distrutto`
// is its state. Every decision carries the time it was taken on any of the user's devices and
// applies only when not older than the stored one.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// Severed, the conversation kept for the grace period.
inline constexpr std::int64_t kRecisoTenuto = 0;
// Severed and erased.
inline constexpr std::int64_t kRecisoDistrutto = 1;
// Lifted: the row only remembers the time of the decision.
inline constexpr std::int64_t kRecisoTolto = 2;

inline constexpr std::uint64_t kGraziaRecisoMs = 2'592'000'000;

struct Reciso {
  std::string peer;
  std::optional<protocol::IdentityPublic> identity;
  std::uint64_t dal_ms = 0;
  std::uint64_t deciso_at_ms = 0;
  std::int64_t distrutto = kRecisoTenuto;

  bool operator==(const Reciso&) const = default;
};

enum class RestoreOutcome : std::uint8_t { NotSevered = 0, Restored = 1, LiftedWithoutContact = 2, Stale = 3 };

[[nodiscard]] Result<std::optional<Reciso>> reciso_read(Store& store, const IndiceCieco& peer_idx);
// None also for a lifted severance.
[[nodiscard]] Result<std::optional<Reciso>> reciso_get(Store& store, const protocol::IdentityAddress& address);
[[nodiscard]] Result<bool> reciso_exists(Store& store, std::string_view address_text);
[[nodiscard]] Result<bool> is_reciso(Store& store, const protocol::IdentityAddress& address);
// Whatever the state.
[[nodiscard]] Result<std::optional<std::uint64_t>> reciso_deciso_at(Store& store, const protocol::IdentityAddress& address);
// Severed and destroyed, oldest severance first; one unreadable row fails the listing.
[[nodiscard]] Result<std::vector<Reciso>> recisi_list(Store& store);
[[nodiscard]] Result<std::set<std::string>> recisi_peer_set(Store& store);
[[nodiscard]] Result<std::vector<std::pair<protocol::Contact, Reciso>>> recisi_with_contacts(Store& store);
// Kept severances whose grace period is over.
[[nodiscard]] Result<std::vector<std::string>> recisi_scaduti(Store& store, std::uint64_t now_ms);

// True when a new severance row was written. Inside the caller's transaction.
[[nodiscard]] Result<bool> recisione_applica(Store& store, const protocol::IdentityAddress& address, std::uint64_t dal_ms,
                               std::uint64_t deciso_at_ms, const std::optional<protocol::IdentityPublic>& identity);
[[nodiscard]] Result<bool> recisione_applica_tx(Store& store, const protocol::IdentityAddress& address, std::uint64_t dal_ms,
                                  std::uint64_t deciso_at_ms);
[[nodiscard]] Result<RestoreOutcome> reciso_ripristina(Store& store, const protocol::IdentityAddress& address, std::uint64_t at_ms);
[[nodiscard]] Result<RestoreOutcome> reciso_ripristina_tx(Store& store, const protocol::IdentityAddress& address,
                                            std::uint64_t at_ms);
// Erases a severed conversation: its key, its rows, its per-conversation records, the outbox
// entries and root-sealed records addressed to it. None when nothing was destroyed; else the
// conversation's messages, newest first, as they were before.
[[nodiscard]] Result<std::optional<std::vector<StoredMessage>>> reciso_distruggi(Store& store,
                                                                   const protocol::IdentityAddress& address,
                                                                   std::uint64_t at_ms);
// With the cleanup after the commit when something was destroyed.
[[nodiscard]] Result<std::optional<std::vector<StoredMessage>>> reciso_distruggi_tx(Store& store,
                                                                      const protocol::IdentityAddress& address,
                                                                      std::uint64_t at_ms);

}  // namespace qv::store
