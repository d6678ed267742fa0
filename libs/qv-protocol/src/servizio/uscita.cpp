/*
 * Instantiates the codec of an Uscita and converts one to JSON text and back, a failed read coming
 * back in the result.
 */
#include "qv/protocol/servizio/uscita.hpp"

#include "qv/protocol/json/declared.hpp"

template struct qv::protocol::json::DeclaredCodec<qv::protocol::Uscita>;

namespace qv::protocol {

std::string serialize_uscita(const Uscita& entry) { return json::to_json(entry); }

json::Result<Uscita> parse_uscita(std::string_view text) { return json::from_json<Uscita>(text); }

}  // namespace qv::protocol
