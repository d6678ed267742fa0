#pragma once
// A group message as one sealed envelope per member device, padded so that its size tells only
// its size class; and the text that tells the user which members a delivery missed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/gruppi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::client {

// Short messages, reactions and votes all look alike: no group envelope is smaller.
inline constexpr std::size_t kGroupEnvelopeMinClass = 3888;

struct GroupEnvelopeSender {
  protocol::IdentityAddress address;
  Uuid device;
  protocol::IdentityPublic identity;
};

[[nodiscard]] std::expected<protocol::SealedEnvelope, ClientError> seal_group_envelope(
    const GroupEnvelopeSender& sender, const protocol::IdentityPublic& recipient, std::string_view group_id,
    protocol::GroupMessageKind kind, ByteView payload);

enum class UndeliveredKind : std::uint8_t {
  MessaggioDiGruppo,
  CambioDiEpoca,
  InvitoAlGruppo,
  RimozioneDalGruppo,
  UscitaDalGruppo,
};

// None when no device was missed with a reason to tell.
std::optional<std::string> undelivered_report_text(UndeliveredKind kind, const DeliveryCounts& counts,
                                                   std::string_view what);

}  // namespace qv::client
