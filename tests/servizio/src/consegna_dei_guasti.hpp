#pragma once
// What the test control hands over of the fault envelopes the service received: each envelope's
// bytes with the headers it came with, as the tests read them back.

#include <string>
#include <vector>

#include "qv/protocol/json.hpp"

namespace qv::servizio {

struct IntestazioneConsegnata {
  std::string nome;
  std::string valore;
};

struct BustaConsegnata {
  // Base64 of the envelope's bytes.
  std::string corpo;
  std::vector<IntestazioneConsegnata> intestazioni;
};

struct ConsegnaDeiGuasti {
  std::vector<BustaConsegnata> buste;
};

}  // namespace qv::servizio

namespace qv::protocol::json {

template <>
struct Record<servizio::IntestazioneConsegnata> {
  static constexpr std::string_view expecting = "struct IntestazioneConsegnata";
  static constexpr auto fields = Fields{
      field("nome", &servizio::IntestazioneConsegnata::nome),
      field("valore", &servizio::IntestazioneConsegnata::valore),
  };
};

template <>
struct Record<servizio::BustaConsegnata> {
  static constexpr std::string_view expecting = "struct BustaConsegnata";
  static constexpr auto fields = Fields{
      field("corpo", &servizio::BustaConsegnata::corpo),
      field("intestazioni", &servizio::BustaConsegnata::intestazioni),
  };
};

template <>
struct Record<servizio::ConsegnaDeiGuasti> {
  static constexpr std::string_view expecting = "struct ConsegnaDeiGuasti";
  static constexpr auto fields = Fields{field("buste", &servizio::ConsegnaDeiGuasti::buste)};
};

}  // namespace qv::protocol::json
