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
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/comune/address_json.hpp"
#include "qv/protocol/json/record.hpp"
#include "qv/protocol/messaggi/profilo.hpp"

namespace qv::protocol {

// The new device's verifying key, its X25519 identity key and the public key of its link secret.
using DeviceLinkCode = std::array<std::uint8_t, 96>;

enum class DeviceLinkCodeError : std::uint8_t { DiPrima, DiDopo, NonCodice, Illeggibile };

inline constexpr std::string_view kDeviceLinkPrefix = "qvlink2:";
inline constexpr std::string_view kDeviceLinkFirstPrefix = "qvlink1:";

[[nodiscard]] std::expected<DeviceLinkCode, DeviceLinkCodeError> parse_device_link_code(std::string_view text);
std::string device_link_code_text(const DeviceLinkCode& code);
// Four digits, a blank, four digits.
std::string device_link_fingerprint(const DeviceLinkCode& code);
bool device_link_version_too_new(std::string_view text);
SecretKey32 provisioning_key(const SecretKey32& shared_secret, const Key32& ephemeral_public, const DeviceLinkCode& code);

// The relay-through-server setting.
struct PassaDalServer {
  std::uint64_t generazione = 0;
  bool accesa = false;

  bool operator==(const PassaDalServer&) const = default;
};

// "Known people": what a new account lets add it to groups and call it, and what a store
// that never recorded the setting reads.
inline constexpr std::uint8_t kChiPuoDiUnAccountNuovo = 1;

// The account's settings as an existing device sends them to a newly linked one.
struct Busta {
  IdentityAddress address;
  std::string username;
  Uuid device;
  // Key material: wiped when the envelope is dropped.
  SecretString chiave_account;
  SecretString access_key;
  bool sealed_from_anyone = false;
  // The privacy settings as the numbers the privacy settings store.
  std::uint8_t chi_puo_aggiungermi_ai_gruppi = kChiPuoDiUnAccountNuovo;
  std::uint8_t chi_puo_chiamarmi = kChiPuoDiUnAccountNuovo;
  std::optional<Profilo> profilo;
  std::optional<PassaDalServer> passa_dal_server;

  bool operator==(const Busta&) const = default;
};

// The envelope text is hexadecimal; the link secret and content are those the new device kept
// when it made its device-link code. CorruptState, or Crypto with the cipher's error.
[[nodiscard]] std::expected<Busta, ProtocolError> open_provisioning_envelope(const SecretKey32& link_secret,
                                                               const DeviceLinkCode& link_content,
                                                               std::string_view envelope_text);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<PassaDalServer> {
  static constexpr std::string_view expecting = "struct PassaDalServer";
  static constexpr auto fields = Fields{
      field("generazione", &PassaDalServer::generazione),
      field("accesa", &PassaDalServer::accesa),
  };
};

template <>
struct Record<Busta> {
  static constexpr std::string_view expecting = "struct Busta";
  static constexpr auto fields = Fields{
      field("address", &Busta::address),
      field("username", &Busta::username),
      field("device", &Busta::device),
      field("chiave_account", &Busta::chiave_account),
      field("access_key", &Busta::access_key),
      field("sealed_from_anyone", &Busta::sealed_from_anyone),
      field("chi_puo_aggiungermi_ai_gruppi", &Busta::chi_puo_aggiungermi_ai_gruppi),
      field("chi_puo_chiamarmi", &Busta::chi_puo_chiamarmi),
      field("profilo", &Busta::profilo, defaulted),
      field("passa_dal_server", &Busta::passa_dal_server, defaulted),
  };
};

}  // namespace qv::protocol::json
