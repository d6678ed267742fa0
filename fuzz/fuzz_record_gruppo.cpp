// The stored group, participant, transition, re-entry and fault-report records: any text
// reads or fails, and a record that reads writes a text that reads back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/protocol/gruppi/delta.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/fiducia/in_sospeso.hpp"
#include "qv/protocol/gruppi/partecipante.hpp"
#include "qv/protocol/servizio/rapporto.hpp"
#include "qv/protocol/gruppi/transizione.hpp"

namespace {

template <class T>
void round_trip(std::string_view text) {
  namespace json = qv::protocol::json;
  auto first = json::from_json<T>(text);
  if (!first) return;
  auto again = json::from_json<T>(json::to_json(*first));
  if (!again || !(*again == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::protocol;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<GroupInfo>(text);
  round_trip<ParticipantState>(text);
  round_trip<Delta>(text);
  round_trip<InSospeso>(text);
  round_trip<IscrizioniAiCustodi>(text);
  round_trip<Rapporto>(text);
  round_trip<DopoLocale>(text);
  return 0;
}
