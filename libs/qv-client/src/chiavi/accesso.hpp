#pragma once
// This account's access key on the service: the signed publication and the counter a conflict
// answer names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/chiavi.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::client {

protocol::AccessPublication sign_access_publication(const protocol::IdentityAddress& address, std::string digest,
                                                    std::optional<std::string> key, std::uint64_t epoch,
                                                    const SecretKey32& signing_key);

// The counter in force that a conflict answer names after "contatore in vigore:".
std::optional<std::uint64_t> parse_current_counter(std::string_view text);

}  // namespace qv::client
