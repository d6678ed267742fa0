#pragma once
// The sealed part of the provisioning envelope, before its record is read.

#include <expected>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"

namespace qv::protocol::detail {

// The JSON text inside the envelope, framed or bare.
[[nodiscard]] std::expected<SecretBytes, ProtocolError> open_provisioning_json(const SecretKey32& link_secret,
                                                                 const DeviceLinkCode& link_content,
                                                                 std::string_view envelope_text);

}  // namespace qv::protocol::detail
