#pragma once
// What the profile-photo layer remembers about the user's own photo besides the profile.

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct StatoMiaFoto {
  // 0: no upload to stand by.
  std::uint64_t caricata_ms = 0;
  std::vector<std::uint64_t> cambi_ms;
  bool ruota_dovuta = false;

  bool operator==(const StatoMiaFoto&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<StatoMiaFoto> {
  static constexpr std::string_view expecting = "struct StatoMiaFoto";
  static constexpr auto fields = Fields{
      field("caricata_ms", &StatoMiaFoto::caricata_ms, defaulted),
      field("cambi_ms", &StatoMiaFoto::cambi_ms, defaulted),
      field("ruota_dovuta", &StatoMiaFoto::ruota_dovuta, defaulted),
  };
};

}  // namespace qv::protocol::json
