/*
 * Writes the record of enrolments with custodians as ordinary JSON text, and reads it back from
 * text.
 */
#include "qv/protocol/fiducia/iscrizioni.hpp"

namespace qv::protocol {

std::string serialize_iscrizioni_ai_custodi(const IscrizioniAiCustodi& record) { return json::to_json(record); }

json::Result<IscrizioniAiCustodi> parse_iscrizioni_ai_custodi(std::string_view text) {
  return json::from_json<IscrizioniAiCustodi>(text);
}

}  // namespace qv::protocol
