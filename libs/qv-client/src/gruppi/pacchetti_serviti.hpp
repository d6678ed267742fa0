#pragma once
// The KeyPackages the service holds for all of a person's devices, asked for by username or by
// account, with the person's access keys tried in turn: a key the service answers 404 to gives
// way to the next, and the last one's answer stands whatever it is.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::client {

struct Engine;

// The stored key of the address first, then the declared one (hex) when it is a different 32-byte key.
[[nodiscard]] std::expected<std::vector<Key32>, ClientError> access_keys_to_try(
    Engine& engine, const protocol::IdentityAddress& address, std::optional<std::string_view> declared_key);

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::KeyPackagesResponse, ClientError>>
fetch_key_packages_by_username(Engine& engine, std::string username, std::vector<Key32> keys);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::KeyPackagesResponse, ClientError>>
fetch_key_packages_by_aci(Engine& engine, Uuid aci, std::vector<Key32> keys);

}  // namespace qv::client
