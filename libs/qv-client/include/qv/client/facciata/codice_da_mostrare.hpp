#pragma once
// The invite this device shows on screen as a QR code: one code kept for a day and shown again
// while it has more than five minutes left and is still given out and unused; and a plain
// invite that carries no username and no access key.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

inline constexpr std::uint64_t kMargineCodiceMostratoMs = 300'000;

// The code lives as long as an invite text. A blank name takes the profile's.
[[nodiscard]] std::expected<std::string, ClientError> code_to_show(Client& client, std::string_view name, std::uint64_t now_ms);
// The name goes as given.
[[nodiscard]] std::expected<std::string, ClientError> my_invite_senza_nome(Client& client, std::string_view name,
                                                             std::uint64_t now_ms);

}  // namespace qv::client
