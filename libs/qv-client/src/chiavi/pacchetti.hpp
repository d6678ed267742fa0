#pragma once
// A peer's key bundles fetched by address, under an identity the caller holds: the one recorded
// for the account when it agrees, else the one the account's chain leads to from it.

#include <expected>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"

namespace qv::client {

struct Engine;

// A device-list refusal of the first fetch may mean the account key moved: the chain is asked
// once, and a new key gets one more fetch.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::BundleSenzaNomeResponse, ClientError>> fetch_peer_bundles(
    Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic expected,
    std::optional<protocol::SignedDeviceList> last_seen);

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::BundleSenzaNomeResponse, ClientError>>
fetch_bundles_by_aci(Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic identity,
                     std::optional<protocol::SignedDeviceList> last_seen);

}  // namespace qv::client
