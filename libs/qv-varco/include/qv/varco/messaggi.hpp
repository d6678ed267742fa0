#pragma once
// What a message view makes of the records that a stored message carries.

#include "qv/varco/viste_messaggi.hpp"

namespace qv::protocol {
struct RigaDiSistema;
}

namespace qv::varco {

// The kind of the row and the members it fills; names cleaned for display.
SistemaView system_row_view(const protocol::RigaDiSistema& riga);

}  // namespace qv::varco
