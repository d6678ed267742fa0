#pragma once
// Call signals inside one-to-one messages: who may ring the user, which signals belong to the
// group call this device entered, what reaches the call engine, and the copy of a call that the
// user answered or refused on another own device.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/client/porte.hpp"
#include "qv/client/ricezione.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

// A group call's signals still reach its mesh this long after this device entered it.
inline constexpr std::uint64_t kChiamataDiGruppoValidaMs = 86'400'000;

[[nodiscard]] std::expected<bool, ClientError> may_call_me(store::Store& store, const protocol::IdentityAddress& caller);

// Whether the group layer is asked depends on what needs no group state: the call entered here,
// its age, and whether the sender may reach us at all.
[[nodiscard]] std::expected<std::optional<eventi::GroupCallSignal>, ClientError> group_call_for_signal(
    MembriDeiGruppi& groups, store::Store& store, const protocol::IdentityAddress& sender, const Uuid& sender_device,
    const protocol::IdentityAddress& own, const protocol::MessageBody::Chiamata& signal, std::uint64_t now_ms);

// A signal from a sender that passed the blocked and severed gates: the one event it gives, or
// none when it is dropped.
[[nodiscard]] std::expected<std::optional<ClientEvent>, ClientError> receive_call_signal(
    MembriDeiGruppi& groups, store::Store& store, const protocol::IdentityAddress& sender, const Uuid& sender_device,
    const protocol::IdentityAddress& own, const protocol::MessageBody::Chiamata& signal, std::uint64_t now_ms);

// `outgoing` is the copy's mark; an absent one counts as outgoing.
std::optional<eventi::ChiamataAltrove> call_answered_elsewhere(const protocol::IdentityAddress& to,
                                                               const protocol::MessageBody::Chiamata& signal,
                                                               const Uuid& sender_device, std::optional<bool> outgoing);

}  // namespace qv::client
