#pragma once
// The account's devices as its signed list names them, asked of the service each time and
// verified; no stored copy stands in when the service cannot be reached.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/fiducia/device_list.hpp"

namespace qv::client {

class Client;

[[nodiscard]] std::expected<std::vector<protocol::DeviceEntry>, ClientError> list_account_devices(Client& client);
// The same list, answered from the engine's verified copy while it is fresh.
[[nodiscard]] std::expected<std::vector<protocol::DeviceEntry>, ClientError> account_devices(Client& client);
// The names the account's devices were given in their settings, by device id: this PC's own and
// those its siblings told it; a device that told nothing is absent.
[[nodiscard]] std::expected<std::map<std::string, std::string>, ClientError> account_device_models(Client& client);

// This PC joining an account as one more of its devices, and leaving it: see dispositivi.hpp.
[[nodiscard]] std::expected<std::string, ClientError> prepara_collegamento(Client& client, std::uint64_t now_ms);
[[nodiscard]] std::expected<std::optional<std::string>, ClientError> ritira_collegamento(Client& client,
                                                                                       std::uint64_t now_ms);
[[nodiscard]] std::expected<void, ClientError> dimentica_questo_dispositivo(Client& client);

}  // namespace qv::client
