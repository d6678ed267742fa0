/*
 * Writes and reads a report as JSON; the checked form returns a writing failure in its result,
 * where the plain one returns only a string.
 */
#include "qv/protocol/servizio/rapporto.hpp"

namespace qv::protocol {

std::string serialize_rapporto(const Rapporto& report) { return json::to_json(report); }

json::Result<std::string> serialize_rapporto_checked(const Rapporto& report) { return json::to_json_checked(report); }

json::Result<Rapporto> read_rapporto(std::string_view text) { return json::from_json<Rapporto>(text); }

}  // namespace qv::protocol
