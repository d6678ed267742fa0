#pragma once
// Display texts cleaned in every object of a reply or of a batch of events, at any depth. A
// text is cleaned only through the key it stands under; nothing is added or removed.

#include "qv/protocol/json/value.hpp"

namespace qv::varco {

// File names: "filename" where the object has "mime", and "anteprima_allegato". Names that
// people chose: "nome_mostrato", "soprannome", "nome_precedente", "display_name", "peer_name",
// "name", "nome", and "who", "by", "sender" unless they hold an address, which would then
// name another person; a name that cleans to nothing becomes the empty text.
void scrub_display_texts(protocol::json::Value& value);

}  // namespace qv::varco
