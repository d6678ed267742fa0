#pragma once
// Device lists as the service serves them now. Ours, kept in memory for a minute. A peer's:
// checked against the contact's key and the list seen before, stored, and turned into the ids
// of the devices a message must reach; a slow or failing service never stops a send, the list
// seen before stands in.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

struct Engine;

// A copy younger than this is served without asking the service, its signature checked again.
inline constexpr std::chrono::seconds kFreschezzaDelNostroElenco{60};

// Our own signed list, checked under our account key or the key our chain moved it to.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> refresh_device_list(
    Engine& engine, std::string username, store::Identity identity);

// The ids of the peer's active devices, in list order. time_limit bounds the wait for the
// service only when a list was seen before.
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> peer_device_list(
    Engine& engine, protocol::Contact peer, std::optional<std::chrono::milliseconds> time_limit);

// The ids with the list they come from: the accepted one, or the one seen before when the service
// failed; none when there is none.
struct ElencoDelPari {
  std::vector<Uuid> ids;
  std::optional<protocol::SignedDeviceList> list;
};

// Whether the contact given is the stored one, read by the caller in the same operation.
enum class ContattoDato : std::uint8_t { DaRileggere, GiaLetto };

// `peer_device_list` for a caller that goes on with the list, so that it reads it no second time.
[[nodiscard]] boost::asio::awaitable<std::expected<ElencoDelPari, ClientError>> peer_device_list_with_list(
    Engine& engine, protocol::Contact peer, std::optional<std::chrono::milliseconds> time_limit,
    ContattoDato given);

}  // namespace qv::client
