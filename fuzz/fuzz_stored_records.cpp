// The records the local store seals, from any bytes. A record that reads writes text that
// reads back to the same text.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/fiducia/accesso_dispositivo.hpp"
#include "qv/protocol/registri/backup_esterno.hpp"
#include "qv/protocol/messaggi/caricamento_sigillato.hpp"
#include "qv/protocol/registri/consegna_diretta.hpp"
#include "qv/protocol/chiamate/chiamate_tolte.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/registri/posti.hpp"
#include "qv/protocol/messaggi/profilo.hpp"
#include "qv/protocol/registri/recisi.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/protocol/uno_a_uno/stored_identity.hpp"
#include "qv/protocol/messaggi/visione_in_attesa.hpp"
#include "qv/protocol/chiamate/voce_di_gruppo.hpp"
#include "round_trip.hpp"

using qv::fuzz::check_round_trip;

// Offers the whole input as text to one reader after another, with no selector byte, so a corpus
// file is simply a record's text and a type that refuses it leaves it to the next. The calls share
// only the view of the text, and their results are ignored here: the checking itself is left to
// check_round_trip.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view carries the length, so zero bytes inside the input reach the readers and no
  // terminator is needed. It borrows data and must not outlive this call.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_round_trip<qv::protocol::SealedMessage>(text);
  check_round_trip<qv::protocol::SealedGroupMessage>(text);
  check_round_trip<qv::protocol::SealedMessageAttachments>(text);
  check_round_trip<qv::protocol::Contact>(text);
  check_round_trip<qv::protocol::ChiReciso>(text);
  check_round_trip<qv::protocol::PrimaDelTaglio>(text);
  check_round_trip<qv::protocol::CaricamentoSigillato>(text);
  check_round_trip<qv::protocol::ChiamateTolte>(text);
  check_round_trip<std::vector<qv::protocol::VisioneInAttesa>>(text);
  check_round_trip<std::vector<qv::protocol::VoceDiGruppo>>(text);
  check_round_trip<qv::protocol::Posti>(text);
  check_round_trip<qv::protocol::StoredIdentity>(text);
  check_round_trip<qv::protocol::Profilo>(text);
  check_round_trip<std::vector<qv::protocol::AccessoDispositivo>>(text);
  check_round_trip<std::map<std::string, qv::protocol::DiUnContatto>>(text);
  // A std::set holds a string once and in sorted order, so the text written may differ from the
  // input; what must stay the same is the written text when it is read again.
  check_round_trip<std::set<std::string>>(text);
  check_round_trip<std::optional<qv::protocol::Candidato>>(text);
  return 0;
}
