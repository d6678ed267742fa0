#pragma once
// This device's group KeyPackages handed to the service, and those of a person's devices taken
// from it, named by username or by account.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/gruppi/pubblicazione.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::trasporto {

// How many of this device's KeyPackages the service still holds.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint64_t, ErroreApi>> publish_key_packages(
    NetClient& client, const protocol::PublishKeyPackagesRequest& request);

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::KeyPackagesResponse, ErroreApi>>
fetch_key_packages_by_username(NetClient& client, std::string username, std::optional<Key32> access_key);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::KeyPackagesResponse, ErroreApi>>
fetch_key_packages_by_aci(NetClient& client, Uuid aci, std::optional<Key32> access_key);

}  // namespace qv::trasporto
