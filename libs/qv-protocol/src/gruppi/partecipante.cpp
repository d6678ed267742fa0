/*
 * Writes a participant's state as JSON in secret bytes, and reads it back from a byte view.
 */
#include "qv/protocol/gruppi/partecipante.hpp"

namespace qv::protocol {

SecretBytes serialize_participant_state(const ParticipantState& state) { return json::to_json_secret(state); }

json::Result<ParticipantState> parse_participant_state(ByteView text) {
  return json::from_json<ParticipantState>(as_text(text));
}

}  // namespace qv::protocol
