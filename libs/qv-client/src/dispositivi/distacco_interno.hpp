#pragma once
// The steps that forgetting this device shares with the detachment.

#include <expected>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::dispositivi {

// Ends the running session without waiting for it.
void end_session(Engine& engine);
// Erases the store and recreates the media folder.
[[nodiscard]] std::expected<void, ClientError> wipe_this_device(Engine& engine);

// Refuses while this device holds the account key, unless the account's verified list shows
// another active holder.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> key_holder_may_leave(Engine& engine);

// The served list when it is this account's and its signature verifies under the stored key
// or the key the log gives; none otherwise.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<protocol::SignedDeviceList>, ClientError>>
fetch_verified_list(Engine& engine, const store::Identity& identity, bool skip_sign_guard);

}  // namespace qv::client::dispositivi
