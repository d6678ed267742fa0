// The first-contact records, kept by the store or answered by the service, from any bytes.
// A record that reads writes text that reads back to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/json.hpp"
#include "qv/protocol/pendente.hpp"
#include "qv/protocol/stato_primo_contatto.hpp"

namespace json = qv::protocol::json;
namespace pc = qv::protocol::primo_contatto;

namespace {

template <class T>
void check(std::string_view text) {
  auto record = json::from_json<T>(text);
  if (!record) return;
  const std::string written = json::to_json(*record);
  auto again = json::from_json<T>(written);
  if (!again || json::to_json(*again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check<pc::StatoPrimoContatto>(text);
  check<pc::RichiesteDellaPortaResponse>(text);
  check<pc::Esito>(text);
  check<std::vector<qv::protocol::Pendente>>(text);
  return 0;
}
