#pragma once
// The application's scheme: every path answered from the embedded table, each response
// with the content policy and the permissions policy.

#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop::guscio {

inline constexpr std::string_view kPermissionsPolicy =
    "camera=(), microphone=(), display-capture=(), geolocation=(), midi=(), usb=(), serial=(), hid=()";

std::string content_security_policy();
// Every response a window of ours is given carries this policy, whatever the handler that
// made it had set under that name in any case.
void set_permissions_policy(RispostaSchema& risposta, std::string_view valore);
std::optional<Bytes> decompress_brotli(std::span<const std::uint8_t> compresso, std::size_t dimensione);
// A path of the scheme, "/index.html"; "/" is the main page.
RispostaSchema serve_embedded(std::string_view percorso);

}  // namespace qv::desktop::guscio
