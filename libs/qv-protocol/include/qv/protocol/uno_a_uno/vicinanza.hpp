#pragma once
// A proximity key: the key that protects the frames of a direct local channel, with its
// generation and the entries excluded from it.

#include <cstdint>
#include <string>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {

struct ChiaveDiVicinanza {
  std::uint64_t generazione = 0;
  Key32 chiave{};
  std::vector<std::string> esclusi;

  bool operator==(const ChiaveDiVicinanza&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<ChiaveDiVicinanza> {
  static constexpr std::string_view expecting = "struct ChiaveDiVicinanza";
  static constexpr auto fields = Fields{
      field("generazione", &ChiaveDiVicinanza::generazione),
      field("chiave", &ChiaveDiVicinanza::chiave, with<ChiaveDiVicinanzaHex>),
      field("esclusi", &ChiaveDiVicinanza::esclusi, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json
