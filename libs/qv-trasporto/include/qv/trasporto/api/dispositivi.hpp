#pragma once
// An account's signed device list: fetching it, publishing a new one, and checking that the
// key an invitation carries belongs to one of the account's active devices.

#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::trasporto {

// aci: the account's UUID as 36-character text. The list comes unchecked.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ErroreApi>> fetch_device_list_of(
    NetClient& client, std::string aci);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ErroreApi>> get_with_user_header(
    NetClient& client, std::string path, std::string username, bool skip_sign_guard);

[[nodiscard]] boost::asio::awaitable<std::expected<void, ErroreApi>> publish_device_list(
    NetClient& client, const protocol::SignedDeviceList& list, std::optional<protocol::Cofirma> cofirma);

// A served list taken under an identity the caller holds: the requested address, a signature
// of that identity's key that moves on from the list seen before, and an active device of the
// identity (or of its re-entry).
[[nodiscard]] std::expected<void, ErroreApi> check_list_of_identity(const protocol::SignedDeviceList& list,
                                                      const protocol::IdentityAddress& address,
                                                      const protocol::IdentityPublic& identity,
                                                      const protocol::SignedDeviceList* previous);

// invite_key: the identity of the device the invitation names.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ErroreApi>> check_invite_key(
    NetClient& client, protocol::IdentityAddress address, protocol::IdentityPublic invite_key,
    std::optional<protocol::SignedDeviceList> previous);

}  // namespace qv::trasporto
