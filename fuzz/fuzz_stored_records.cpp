// The records the local store seals, from any bytes. A record that reads writes text that
// reads back to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/accesso_dispositivo.hpp"
#include "qv/protocol/backup_esterno.hpp"
#include "qv/protocol/caricamento_sigillato.hpp"
#include "qv/protocol/consegna_diretta.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/chiamate_tolte.hpp"
#include "qv/protocol/contact.hpp"
#include "qv/protocol/posti.hpp"
#include "qv/protocol/profilo.hpp"
#include "qv/protocol/recisi.hpp"
#include "qv/protocol/sealed_group_message.hpp"
#include "qv/protocol/sealed_message.hpp"
#include "qv/protocol/stored_identity.hpp"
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
  check<qv::protocol::Posti>(text);
  check<qv::protocol::StoredIdentity>(text);
  check<qv::protocol::Profilo>(text);
  check<std::vector<qv::protocol::AccessoDispositivo>>(text);
  check<std::map<std::string, qv::protocol::DiUnContatto>>(text);
  check<std::set<std::string>>(text);
  check<std::optional<qv::protocol::Candidato>>(text);
  return 0;
}
