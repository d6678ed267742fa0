#pragma once
// One entry of the account's device access log, as the service lists it: when the device last
// came in, whether it is connected now, and where the service thinks that was.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/servizio/posizione_stimata.hpp"

namespace qv::protocol {

struct AccessoDispositivo {
  Uuid device;
  std::uint64_t ultimo_ms = 0;
  bool in_linea = false;
  std::optional<PosizioneStimata> posizione;

  bool operator==(const AccessoDispositivo&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<AccessoDispositivo> {
  static constexpr std::string_view expecting = "struct AccessoDispositivo";
  static constexpr auto fields = std::tuple{
      field("device", &AccessoDispositivo::device),
      field("ultimo_ms", &AccessoDispositivo::ultimo_ms),
      field("in_linea", &AccessoDispositivo::in_linea, defaulted),
      field("posizione", &AccessoDispositivo::posizione, defaulted),
  };
};

}  // namespace qv::protocol::json
