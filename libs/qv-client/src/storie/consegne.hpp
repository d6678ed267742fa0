#pragma once
// Our stories on their way out, beyond what the face declares: the devices a story goes to and
// the withdrawals owed to a contact being blocked. The sending itself is the send's
// (`invio/storie.hpp`).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/storie.hpp"
#include "storie/stato.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

struct DestinatarioDellaStoria {
  protocol::IdentityAddress address;
  protocol::IdentityPublic identity;
  Uuid device;
};
// The audience entries equal to `filter` (all without one), each contact's capable devices.
std::vector<DestinatarioDellaStoria> story_delivery_targets(store::Store& store, const std::vector<std::string>& audience,
                                                           std::optional<std::string_view> filter);
void queue_story_withdrawals(store::Store& store, protocol::StoriaMia& storia, std::string_view peer);

}  // namespace qv::client
