#pragma once
// Device-link codes, shown by a new device and read by one of the account's devices, and the
// key of the provisioning envelope sent back to the new device.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::protocol {

// The new device's verifying key, its X25519 identity key and the public key of its link secret.
using DeviceLinkCode = std::array<std::uint8_t, 96>;

enum class DeviceLinkCodeError : std::uint8_t { DiPrima, DiDopo, NonCodice, Illeggibile };

inline constexpr std::string_view kDeviceLinkPrefix = "qvlink2:";
inline constexpr std::string_view kDeviceLinkFirstPrefix = "qvlink1:";

std::expected<DeviceLinkCode, DeviceLinkCodeError> parse_device_link_code(std::string_view text);
std::string device_link_code_text(const DeviceLinkCode& code);
// Four digits, a blank, four digits.
std::string device_link_fingerprint(const DeviceLinkCode& code);
bool device_link_version_too_new(std::string_view text);
SecretKey32 provisioning_key(const SecretKey32& shared_secret, const Key32& ephemeral_public, const DeviceLinkCode& code);

}  // namespace qv::protocol
