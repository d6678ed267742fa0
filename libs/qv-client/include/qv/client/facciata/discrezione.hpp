#pragma once
// This PC's discretion over a chat (hidden, locked, its notices) for the interface's commands,
// on the client's engine: see contatti.hpp.

#include <cstdint>
#include <expected>
#include <string_view>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

[[nodiscard]] std::expected<protocol::Discrezione, ClientError> chat_discrezione(Client& client, std::string_view peer);
[[nodiscard]] std::expected<NuovaDiscrezione, ClientError> set_discrezione(Client& client, std::string_view peer,
                                                                           const CambioDiscrezione& cambio, bool sbloccata);
[[nodiscard]] std::expected<std::uint64_t, ClientError> code_epoch_renew(Client& client);
[[nodiscard]] std::expected<PianoNotifica, ClientError> notification_plan(Client& client, std::string_view peer,
                                                                          std::uint8_t preview_mode, std::uint64_t at_ms,
                                                                          std::int32_t offset_min);

}  // namespace qv::client
