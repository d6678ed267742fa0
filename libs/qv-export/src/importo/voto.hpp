#pragma once
// One voter's choice in a group poll, as a group message's frame carries its votes: a pair of
// the voter and the chosen options.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/json.hpp"

namespace qv::esportazione::importo {

struct Voto {
  std::string voter;
  std::vector<std::uint8_t> opzioni;
};

}  // namespace qv::esportazione::importo

namespace qv::protocol::json {
template <>
struct Record<esportazione::importo::Voto> {
  using V = esportazione::importo::Voto;
  static constexpr std::string_view expecting = "tuple of 2 elements";
  static constexpr auto fields = Fields{field("voter", &V::voter), field("opzioni", &V::opzioni)};
};
}  // namespace qv::protocol::json
