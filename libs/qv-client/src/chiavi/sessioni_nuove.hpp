#pragma once
// New ratchet sessions, as the initiator, with the devices of a peer that have none yet: built
// in memory only, bound to our realm's policy and stored later by the resolution's commit.

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

struct NewSession {
  Uuid device;
  protocol::OneToOneSession session;
};

struct SessioniAperte {
  std::vector<NewSession> sessions;
  std::map<Uuid, protocol::InitialMessage> initial_messages;
};

// The bundles are a fetch's, which checks each one's signatures against the signed list; a
// session opened while those checks run is kept only once they passed. One bundle the agreement
// refuses fails them all: nothing built here survives a failure. The devices' sessions are opened
// side by side.
[[nodiscard]] std::expected<SessioniAperte, ClientError> open_sessions(std::span<const protocol::PreKeyBundle> bundles,
                                                         std::span<const Uuid> existing,
                                                         const std::optional<Uuid>& excluded,
                                                         const protocol::IdentityAddress& own_address,
                                                         const store::Identity& own_identity);
// The same from a coroutine, which waits with its thread free: every device's session is handed
// to the pool at once, without one thread's wake before the next.
[[nodiscard]] boost::asio::awaitable<std::expected<SessioniAperte, ClientError>> open_sessions_on_pool(
    std::span<const protocol::PreKeyBundle> bundles, std::span<const Uuid> existing, std::optional<Uuid> excluded,
    const protocol::IdentityAddress& own_address, const store::Identity& own_identity);

}  // namespace qv::client
