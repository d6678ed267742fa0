#pragma once
// Whether a text file is a contact card.

#include "qv/crypto/bytes.hpp"

namespace qv::regole {

// The first non-blank line, in UTF-16 with a mark, UTF-8 or Windows-1252, is BEGIN:VCARD.
bool is_vcard(ByteView head);

}  // namespace qv::regole
