#pragma once
// A conversation's state as another of our devices decided it: pinned, archived, muted, blocked,
// accepted or refused, paused, cleared up to a point, severed, restored or destroyed, and the
// screenshot ban. Applied inside the delivery's transaction; the rows that go are reported so
// that the screen drops them and their attachments are withdrawn after the commit.

#include <expected>
#include <string>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "ricezione/elaborazione.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// Only for a copy from one of our own devices. An outcome with no event is a dropped copy; the
// follow-up, when there is one, is `AllegatiRimossi`.
[[nodiscard]] std::expected<ProcessOutcome, ClientError> apply_conversation_state_copy(
    Engine& engine, store::Store& store, const protocol::MessageBody::StatoConversazione& copy);

// `b`, then each text of `a` that `b` does not hold yet.
std::vector<std::string> merge_unique_texts(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace qv::client
