#pragma once
// Whether an identity that reaches us for an account is the account's current key: from the
// identity recorded for it, its signed device list at the service, and its chain in the log
// walked from a key the caller holds.

#include <expected>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "qv/client/chiavi/catena.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::client {

[[nodiscard]] std::expected<std::optional<protocol::IdentityPublic>, ClientError> recorded_identity(
    Engine& engine, const protocol::IdentityAddress& address);

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::IdentityPublic, ClientError>> walk_chain_from_anchor(
    Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic anchor, StoriaAccount history);

// The account key that the log's chain for the address ends at; none when the history is not
// had or does not hold.
[[nodiscard]] boost::asio::awaitable<std::optional<Key32>> verified_account_key(Engine& engine,
                                                                              protocol::IdentityAddress address);

// A list signed by one of its own devices needs no request; else the log's chain for its address.
[[nodiscard]] boost::asio::awaitable<std::optional<protocol::IdentityPublic>> account_key_of_list(
    Engine& engine, protocol::SignedDeviceList list);

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> check_key_in_device_list(
    Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic identity,
    std::optional<protocol::SignedDeviceList> last_seen);

struct IdentitaProvata {
  protocol::SignedDeviceList device_list;
  protocol::IdentityPublic identity;
};

// Without the log nothing but a recorded identity vouches: a list the claimed key signs itself
// proves nothing about whose key it is.
[[nodiscard]] boost::asio::awaitable<std::expected<IdentitaProvata, ClientError>> check_peer_chain(
    Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic claimed,
    std::optional<protocol::SignedDeviceList> last_seen);

}  // namespace qv::client
