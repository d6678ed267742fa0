#pragma once
// What a body's own kind decides, one line a kind: whether it writes a message row, whether a
// copy follows to the user's own devices, whether it is a story, whether it wakes the
// recipient, and the generic text an older client shows in its place.

#include <optional>
#include <string_view>

#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::protocol {

struct GenereDelCorpo {
  bool contenuto = false;
  bool copia_ai_miei = true;
  bool storia = false;
  bool sveglia = true;
  // None where the generic text depends on more than the kind (a text, an agent's wrapper).
  std::optional<std::string_view> testo_generico;
};

// The body's own kind, wrappers not looked through.
const GenereDelCorpo& genere_del_corpo(const MessageBody& body);

}  // namespace qv::protocol
