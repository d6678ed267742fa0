#pragma once
// One group message sealed for one member device, from this device and bound to the group, its
// sealed text padded to at least 3,888 bytes so that the kinds of group message look alike.

#include <expected>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client::gruppi {

inline constexpr std::size_t kBustaDiGruppoMinima = 3'888;

[[nodiscard]] std::expected<protocol::SealedEnvelope, ClientError> seal_group_envelope(
    const store::Identity& own, const Uuid& own_device, const protocol::IdentityPublic& recipient,
    std::string_view group_id, protocol::GroupMessageKind kind, ByteView payload);

}  // namespace qv::client::gruppi
