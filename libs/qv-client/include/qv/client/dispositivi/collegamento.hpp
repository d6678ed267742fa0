#pragma once
// This PC joining an existing account as one more of its devices (the new device's side), and
// removing the account from this PC.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

struct Engine;

// The link code text to show; refused when this store already has an identity.
[[nodiscard]] std::expected<std::string, ClientError> prepara_collegamento(Engine& engine, std::uint64_t now_ms);
// The account address as text once linked; none while no envelope has arrived.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<std::string>, ClientError>> ritira_collegamento(
    Engine& engine, std::uint64_t now_ms);
void clear_link_preparations(Engine& engine);
// True also when the stored identity cannot be read.
bool has_stored_identity(Engine& engine);

// Wipes the store and the media folder; refused while this device holds the account key and
// nothing verified shows that another device still holds it.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> dimentica_questo_dispositivo(Engine& engine);

}  // namespace qv::client
