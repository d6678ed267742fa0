#pragma once
// The one entry through which a conversation's flags change: pinning, archiving, the manual
// unread mark, muting, blocking and unblocking, accepting a request. Blocking first withdraws
// our photo and stories from the peer while it is still a contact, then, once the block is
// saved, cleans up what the peer left with us; every change of a stored contact then goes to
// our other devices, so that they all settle on the last decision.

#include <expected>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"

namespace qv::client {

class Client;

// The store's patch: every slot optional; `at_ms` absent means now.
using ConversationStatePatch = store::ConversationPatch;

// `peer` is a canonical address text. True when a stored contact matched. Only a refused
// address and the store's failures reach the caller; the withdrawals, the cleanup and the copy
// to our devices are logged or dropped.
[[nodiscard]] std::expected<bool, ClientError> set_conversation_state(Client& client, std::string_view peer,
                                                        const ConversationStatePatch& patch);

}  // namespace qv::client
