#pragma once
// A one-to-one conversation's settings kept beside its contact, each in its own table keyed by
// the counterpart's blind index: the disappearing-message timer, the two screenshot-protection
// flags, and the tombstone of a clear.

#include <cstdint>
#include <optional>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// Seconds; 0 when no timer is set.
[[nodiscard]] Result<std::uint32_t> conversation_timer_get(Store& store, const protocol::IdentityAddress& peer);
[[nodiscard]] Result<void> conversation_timer_put(Store& store, const protocol::IdentityAddress& peer, std::uint32_t seconds,
                                    std::int64_t at_ms);

struct NienteSchermate {
  bool mio = false;
  bool suo = false;
  bool operator==(const NienteSchermate&) const = default;
};
enum class DiChi : std::uint8_t { Mio, Suo };

[[nodiscard]] Result<NienteSchermate> niente_schermate_get(Store& store, const protocol::IdentityAddress& peer);
// Sets one flag, leaving the other; a missing row starts with both off.
[[nodiscard]] Result<void> niente_schermate_set(Store& store, const protocol::IdentityAddress& peer, DiChi chi, bool value,
                                  std::int64_t at_ms);

[[nodiscard]] Result<std::optional<std::uint64_t>> conversazione_azzerata_at(Store& store, const protocol::IdentityAddress& peer);
// Whether t falls within w after the tombstone; a tombstone later than t always counts.
[[nodiscard]] Result<bool> azzerata_entro(Store& store, const protocol::IdentityAddress& peer, std::uint64_t t, std::uint64_t w);
[[nodiscard]] Result<void> conversazione_azzerata_clear(Store& store, const protocol::IdentityAddress& peer);

// A partial update of the conversation flags kept in the contact record. An absent member
// changes nothing; for an optional time the inner none clears it.
struct ConversationPatch {
  using Time = std::optional<std::optional<std::uint64_t>>;
  // When the change was made, on whichever device.
  std::optional<std::uint64_t> at_ms{};
  std::optional<bool> pinned{};
  Time muted_until_ms{};
  std::optional<bool> archived{};
  std::optional<bool> manual_unread{};
  Time identity_changed_at_ms{};
  std::optional<bool> blocked{};
  std::optional<bool> chiamate{};
  std::optional<bool> inviti{};
  Time pausa_fino_ms{};
  Time sua_pausa_fino_ms{};
  // Clears the contact's pending request.
  bool accetta = false;
};

// The patch applied to the contact it names: a patch older than the contact's last state
// change applies only its acceptance. Returns whether the contact is to be written back.
bool conversation_patch_apply(protocol::Contact& contact, const ConversationPatch& patch, std::uint64_t now_ms);

// The patch applied to the stored contact with that address, in one write transaction; false
// when there is none, and an acceptance is then kept for the contact to come.
[[nodiscard]] Result<bool> conversation_state_patch(Store& store, const protocol::IdentityAddress& address,
                                      const ConversationPatch& patch, std::uint64_t now_ms);

}  // namespace qv::store
