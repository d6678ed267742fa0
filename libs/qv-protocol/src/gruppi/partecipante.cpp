#include "qv/protocol/gruppi/partecipante.hpp"

namespace qv::protocol {

SecretBytes serialize_participant_state(const ParticipantState& state) {
  json::Writer w;
  json::Codec<ParticipantState>::write(w, state);
  return w.take_secret();
}

json::Result<ParticipantState> parse_participant_state(ByteView text) {
  return json::from_json<ParticipantState>(as_text(text));
}

}  // namespace qv::protocol
