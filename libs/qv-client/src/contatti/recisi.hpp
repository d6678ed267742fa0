#pragma once
// Severing a contact (blocked, the conversation kept 30 days, then destroyed), lifting it,
// destroying it at once, and clearing a chat: decisions of the account, applied here in one
// store transaction and then sent to the account's other devices.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/contatti/recisi.hpp"

namespace qv::client {

struct Engine;

// Never fail: what cannot be sent is queued, and what cannot be queued is logged. Blocking;
// never called from the client's runtime.
void sync_state_to_own_devices(Engine& engine, protocol::MessageBody::StatoConversazione body);

SeveredContact severed_contact_record(const protocol::Contact& contact, std::uint64_t dal_ms, std::uint64_t now_ms);

}  // namespace qv::client
