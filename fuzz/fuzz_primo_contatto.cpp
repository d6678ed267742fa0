// The first-contact records, kept by the store or answered by the service, from any bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "qv/protocol/registri/pendente.hpp"
#include "qv/protocol/uno_a_uno/stato_primo_contatto.hpp"
#include "round_trip.hpp"

namespace pc = qv::protocol::primo_contatto;
using qv::fuzz::check_round_trip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_round_trip<pc::StatoPrimoContatto>(text);
  check_round_trip<pc::RichiesteDellaPortaResponse>(text);
  check_round_trip<pc::Esito>(text);
  check_round_trip<std::vector<qv::protocol::Pendente>>(text);
  return 0;
}
