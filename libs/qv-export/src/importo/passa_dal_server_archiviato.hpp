#pragma once
// The relay setting as the identity frame carries it: its own text, "accesa" before
// "generazione", as the writer puts it.

#include <cstdint>
#include <string_view>

#include "qv/protocol/json.hpp"

namespace qv::esportazione::importo {

struct PassaDalServerArchiviato {
  bool accesa = false;
  std::uint64_t generazione = 0;
};

}  // namespace qv::esportazione::importo

namespace qv::protocol::json {
template <>
struct Record<esportazione::importo::PassaDalServerArchiviato> {
  using P = esportazione::importo::PassaDalServerArchiviato;
  static constexpr std::string_view expecting = "struct PassaDalServer";
  static constexpr auto fields = Fields{field("accesa", &P::accesa), field("generazione", &P::generazione)};
};
}  // namespace qv::protocol::json
