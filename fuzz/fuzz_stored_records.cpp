// The records the local store seals, from any bytes. A record that reads writes text that
// reads back to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/caricamento_sigillato.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/chiamate_tolte.hpp"
#include "qv/protocol/contact.hpp"
#include "qv/protocol/recisi.hpp"
#include "qv/protocol/sealed_group_message.hpp"
#include "qv/protocol/sealed_message.hpp"
#include "qv/protocol/visione_in_attesa.hpp"
#include "qv/protocol/voce_di_gruppo.hpp"

namespace json = qv::protocol::json;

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
  check<qv::protocol::SealedMessage>(text);
  check<qv::protocol::SealedGroupMessage>(text);
  check<qv::protocol::SealedMessageAttachments>(text);
  check<qv::protocol::Contact>(text);
  check<qv::protocol::ChiReciso>(text);
  check<qv::protocol::PrimaDelTaglio>(text);
  check<qv::protocol::CaricamentoSigillato>(text);
  check<qv::protocol::ChiamateTolte>(text);
  check<std::vector<qv::protocol::VisioneInAttesa>>(text);
  check<std::vector<qv::protocol::VoceDiGruppo>>(text);
  return 0;
}
