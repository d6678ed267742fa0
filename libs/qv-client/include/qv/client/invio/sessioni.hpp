#pragma once
// The ratchet session with one device as the sending side reads and writes it: rebuilt from
// the store into its live form and put back after it moved.

#include <expected>
#include <optional>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

// None when no session with the device is stored; one that does not rebuild is `protocollo`.
[[nodiscard]] std::expected<std::optional<protocol::OneToOneSession>, ClientError> load_live_session(
    store::Store& store, const protocol::IdentityAddress& peer, const Uuid& device);
// An opening session resends its initial record with each of its first 8 messages, and after
// that at most once an hour; a time later than now counts as none passed.
bool next_send_carries_initial(const protocol::OneToOneSession& session, std::uint64_t now_ms);
[[nodiscard]] std::expected<void, ClientError> save_live_session(store::Store& store, const protocol::IdentityAddress& peer,
                                                   const Uuid& device, const protocol::OneToOneSession& session,
                                                   std::uint64_t now_ms);

}  // namespace qv::client
