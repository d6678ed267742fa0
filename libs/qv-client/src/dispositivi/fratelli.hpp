#pragma once
// This device among the account's others, its siblings: the sibling map kept to the account's
// verified list, this device's kind and model told to the siblings once per change, and the
// device kinds that the account shows to its contacts.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/dispositivi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/fiducia/dispositivo.hpp"
#include "qv/store/account/dispositivi.hpp"

namespace qv::client {

struct Engine;

struct ContestoDeiDispositivi {
  Uuid questo{};
  std::optional<protocol::InfoDispositivo> descrizione{};
  store::DispositiviFratelli fratelli{};
};

std::optional<protocol::InfoDispositivo> describe_own_device(const ContestoDeiDispositivi& contesto, const Uuid& device);

}  // namespace qv::client
