#pragma once
// One entry of the account's device access log, as the service lists it: when the device last
// came in, whether it is connected now, and where the service thinks that was; and the request
// by which a device records its own access and reads the log.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/comune/address_json.hpp"
#include "qv/protocol/servizio/posizione_stimata.hpp"

namespace qv::protocol {

struct AccessoDispositivo {
  Uuid device;
  std::uint64_t ultimo_ms = 0;
  bool in_linea = false;
  std::optional<PosizioneStimata> posizione;

  bool operator==(const AccessoDispositivo&) const = default;
};

// Signed by the device itself.
struct AccessiRequest {
  IdentityAddress address;
  Uuid device;
  std::uint64_t at_ms = 0;
  Sig64 proof{};
};

struct AccessiResponse {
  std::vector<AccessoDispositivo> accessi;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<AccessoDispositivo> {
  static constexpr std::string_view expecting = "struct AccessoDispositivo";
  static constexpr auto fields = Fields{
      field("device", &AccessoDispositivo::device),
      field("ultimo_ms", &AccessoDispositivo::ultimo_ms),
      field("in_linea", &AccessoDispositivo::in_linea, defaulted),
      field("posizione", &AccessoDispositivo::posizione, defaulted),
  };
};

template <>
struct Record<AccessiRequest> {
  static constexpr std::string_view expecting = "struct AccessiRequest";
  static constexpr auto fields = Fields{
      field("address", &AccessiRequest::address),
      field("device", &AccessiRequest::device),
      field("at_ms", &AccessiRequest::at_ms),
      field("proof", &AccessiRequest::proof),
  };
};

template <>
struct Record<AccessiResponse> {
  static constexpr std::string_view expecting = "struct AccessiResponse";
  static constexpr auto fields = Fields{field("accessi", &AccessiResponse::accessi)};
};

}  // namespace qv::protocol::json
