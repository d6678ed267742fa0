#pragma once
// Our profile photo as the interface sees it, withdrawing it from a peer being blocked and
// forgetting the blocked peer's photo, and the sweep of expired timed messages.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client {

class Client;
struct Engine;

inline constexpr std::chrono::seconds kAttesaFotoTolta{5};

struct StatoFotoProfilo {
  bool c_e = false;
  // "contatti" or "nessuno".
  std::string chi;
  std::uint64_t foto_versione = 0;
  bool operator==(const StatoFotoProfilo&) const = default;
};

struct ExpiredMessages {
  std::vector<std::int64_t> messages;
  std::vector<std::int64_t> group_messages;
  bool operator==(const ExpiredMessages&) const = default;
};

[[nodiscard]] std::expected<StatoFotoProfilo, ClientError> stato_foto_profilo(Client& client);
// The orphan pass runs after the store mutex is released, and only when the sweep succeeded.
[[nodiscard]] std::expected<ExpiredMessages, ClientError> sweep_expired(Client& client);

// When our photo is shown to contacts and the peer may see it: its version goes up and its
// renewal is due, in one transaction; then the peer gets a message without content, so that
// the profile it carries drops the photo, waiting at most 5 s. Never fails.
[[nodiscard]] boost::asio::awaitable<void> withdraw_photo_from(Engine& engine, protocol::IdentityAddress peer);
// After the block: the peer's photo and its local copies go; then our photo's renewal starts
// when it is due. Never fails.
void drop_peer_photo(Engine& engine, const protocol::IdentityAddress& peer);

}  // namespace qv::client
