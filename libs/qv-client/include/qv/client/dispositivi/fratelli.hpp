#pragma once
// This device among the account's others, its siblings: the sibling map kept to the account's
// verified list, this device's kind and model told to the siblings once per change, and the
// device kinds that the account shows to its contacts.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/fiducia/dispositivo.hpp"
#include "qv/store/account/dispositivi.hpp"

namespace qv::client {

struct Engine;

// Fetches and verifies our signed list, drops the siblings no longer active and tells the
// siblings this device's description when it or the set of siblings changed since last told.
// Never called with the store mutex held.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> sync_own_devices(Engine& engine);

struct ContestoDeiDispositivi {
  Uuid questo{};
  std::optional<protocol::InfoDispositivo> descrizione{};
  store::DispositiviFratelli fratelli{};
};

std::optional<protocol::InfoDispositivo> describe_own_device(const ContestoDeiDispositivi& contesto, const Uuid& device);

// The kinds a profile for a contact carries; none when there is nothing to show. The caller
// holds the store mutex.
[[nodiscard]] store::Result<std::optional<std::vector<std::string>>> device_kinds_for_contacts(store::Store& store);

}  // namespace qv::client
