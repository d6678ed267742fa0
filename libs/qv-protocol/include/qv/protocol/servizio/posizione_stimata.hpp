#pragma once
// Where the service estimates a device to be; it only arrives, never goes out.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"

namespace qv::protocol {

struct PosizioneStimata {
  std::optional<std::string> citta;
  std::optional<std::string> regione;
  std::optional<std::string> paese;

  bool operator==(const PosizioneStimata&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

// Every member may be missing, in the array form too.
template <>
struct Record<PosizioneStimata> {
  static constexpr std::string_view expecting = "struct PosizioneStimata";
  static constexpr auto fields = Fields{
      field("citta", &PosizioneStimata::citta, defaulted),
      field("regione", &PosizioneStimata::regione, defaulted),
      field("paese", &PosizioneStimata::paese, defaulted),
  };
};

}  // namespace qv::protocol::json
